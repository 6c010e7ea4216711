// The table of every command: name, argument keys in reading order with their kinds, what the
// command takes, its mode, and the adapter that hands typed arguments to the command function.
#include "dispatch.h"

#include "commands/workspace.h"

namespace keva {

namespace {

using enum ArgKind;

Outcome run_workspace_info(const CommandContext& c, const Args&) { return to_outcome(workspace_info(*c.state)); }
Outcome run_workspace_open(const CommandContext& c, const Args& a) {
  return to_outcome(workspace_open(*c.state, a.text(0)));
}

// --- cases, parties, events ---

// --- stages, work records, tasks ---

// --- materials ---

// --- deliverables ---

// --- assistant and feedback ---

// --- updates ---

const std::vector<CommandRow>& rows() {
  static const std::vector<CommandRow> table = {
      // workspace
      {"workspace_info", {}, Takes::State, Mode::Sync, &run_workspace_info},
      {"workspace_open", {{"kind", Text}}, Takes::State, Mode::Sync, &run_workspace_open},
      // cases, parties, events
      // stages, work records, tasks
      // materials
      // deliverables
      // assistant and feedback
      // updates
  };
  return table;
}

}  // namespace

std::span<const CommandRow> command_table() { return rows(); }

}  // namespace keva

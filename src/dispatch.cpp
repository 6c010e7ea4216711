#include "dispatch.h"

#include <asio/post.hpp>
#include <fmt/format.h>

#include <array>

#include "runtime.h"

namespace keva {

namespace {

constexpr size_t kShortestName = 8;
constexpr size_t kLongestName = 19;

// The rows grouped by the byte length of their names.
const std::array<std::vector<const CommandRow*>, kLongestName + 1>& rows_by_length() {
  static const auto table = [] {
    std::array<std::vector<const CommandRow*>, kLongestName + 1> by_length;
    for (const CommandRow& row : command_table()) by_length.at(row.name.size()).push_back(&row);
    return by_length;
  }();
  return table;
}

void deliver(const ReplyChannel& reply, Outcome outcome) {
  const bool ok = outcome.kind == Outcome::Kind::Ok;
  reply(ok, outcome.text ? std::move(*outcome.text) : to_json_text(outcome.value));
}

// Steps 1 to 4 of a command: take what it needs, read its arguments, run it, answer.
void run_command(const CommandRow& row, const Services& services, const Call& call) {
  CommandContext ctx{nullptr, nullptr};
  if (row.takes == Takes::State) {
    if (!services.state) {
      call.reply(false, to_json_text(Json(fmt::format("state not managed for command `{}`", row.name))));
      return;
    }
    ctx.state = services.state;
  } else if (row.takes == Takes::App) {
    if (!services.app) {
      call.reply(false, to_json_text(Json(fmt::format("application handle not managed for command `{}`", row.name))));
      return;
    }
    ctx.app = services.app;
  }
  ArgsRead read = read_args(call.name, row.args, call.args, call.bytes_payload, call.repeated_keys);
  if (!read.args) {
    call.reply(false, to_json_text(Json(read.refusal)));
    return;
  }
  Outcome outcome;
  try {
    outcome = row.handler(ctx, *read.args);
  } catch (const std::exception& e) {
    // Nothing may be thrown across the boundary; a stray exception is a fault of ours.
    outcome = Outcome::error(AppError::internal(fmt::format("内部错误：{}", e.what())));
  }
  deliver(call.reply, std::move(outcome));
}

}  // namespace

const CommandRow* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const CommandRow* row : rows_by_length()[name.size()])
    if (row->name == name) return row;
  return nullptr;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("command {} not found", name); }

void dispatch_row(const CommandRow& row, const Services& services, Call call) {
  if (row.mode == Mode::Sync) {
    run_command(row, services, call);
  } else {
    // Detached: nothing waits for the task; it answers through the reply channel when it ends.
    asio::post(task_runtime(), [&row, services, call = std::move(call)] { run_command(row, services, call); });
  }
}

bool dispatch_command(const Services& services, Call call) {
  const CommandRow* row = find_command(call.name);
  if (!row) return false;
  dispatch_row(*row, services, std::move(call));
  return true;
}

}  // namespace keva

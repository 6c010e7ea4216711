// The pending update: what the last completed check found, kept for install_update. Registered
// empty at start as a managed value of the application; never written to disk.
//
// Thread rules: every member may be called from any thread; the lock is held only while the slot
// is read or changed, never across a network wait.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "updater/updater.h"
#include "util/json.h"

namespace keva {

// A release found on the update server: everything needed to download, verify and install it.
struct Release {
  std::string version;          // as the manifest names it, without a leading "v"
  std::string current_version;  // the running version when it was found
  std::optional<std::string> notes;
  Json manifest;
  std::string url;              // the release file (https)
  std::string signature;        // base64 of the whole minisign signature file
  FetchSettings fetch;          // the request settings of the updater that found it
};

struct PendingUpdate {
  Release release;
  bool force = false;
};

class PendingUpdateSlot {
 public:
  // A copy of the pending update, if any.
  std::optional<PendingUpdate> copy() const;
  // Replaces the content (the previous pending update is dropped).
  void replace(PendingUpdate update);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<PendingUpdate> pending_;
};

}  // namespace keva

// Who a file's POSIX access ACL lets write, beyond what its mode bits say of owner and others.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keva {

// An entry of an ACL that names a user or a group.
struct AclNamedEntry {
  bool group = false;  // a named group; otherwise a named user
  id_t id = 0;         // its uid or gid
  std::string perms;   // as the entry itself grants them, "rwx", "rw-", … (the mask not applied)
};

// What an access ACL grants beyond its owner and others.
struct AclGrants {
  // Whether the owning group's entry and the mask (where there is one) both allow write.
  bool owning_group_writes = false;
  // Named users and groups whose entry and the mask both allow write, in the ACL's order.
  std::vector<AclNamedEntry> writers;
};

// The access ACL of the file at `path` (links followed), whose mode is `mode`. On a file system
// that keeps no ACLs the mode's group bits say what the owning group may do. None when the ACL
// cannot be read.
std::optional<AclGrants> read_acl_grants(const std::filesystem::path& path, mode_t mode);

}  // namespace keva

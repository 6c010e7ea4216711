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

// What an access ACL grants. A file without one (or on a file system that keeps none) has no named
// entries and its mode bits say it all.
struct AclGrants {
  // It has a mask (as one that names users or groups must): the mode's group bits are then the
  // mask, not the owning group's.
  bool extended = false;
  // Extended only: whether the owning group's entry and the mask both allow write.
  bool owning_group_writes = false;
  // Named users and groups whose entry and the mask both allow write, in the ACL's order.
  std::vector<AclNamedEntry> writers;
};

// The access ACL of the file at `path` (links followed). None when it cannot be read (the file
// system keeping no ACLs aside, which counts as an ACL without named entries).
std::optional<AclGrants> read_acl_grants(const std::filesystem::path& path);

}  // namespace keva

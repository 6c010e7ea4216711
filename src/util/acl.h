// What a file's POSIX access ACL adds to its mode bits.
#pragma once

#include <filesystem>

namespace keva {

// Whether the file at `path` (links followed) has an access ACL with entries beyond owner, group
// and others: named users or groups. Its group mode bits are then the ACL's mask, the most any
// of those entries may do. A file system without ACLs has none; an ACL that cannot be read counts
// as one.
bool has_extended_acl(const std::filesystem::path& path);

}  // namespace keva

// A path followed one component at a time, as the kernel resolves it, with the owner of every
// symbolic link met on the way looked at.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace keva {

struct LinkWalk {
  // Where the path leads: what exists of it resolved (no links, ".", ".." or repeated slashes),
  // the rest after the first missing component as written. A relative path starts at the
  // working folder.
  std::filesystem::path path;
  // The first link met, in the path or in a link's target, that belongs to an account other than
  // the one judged and root; empty when there is none. The walk stops there.
  std::filesystem::path foreign_link;
  // Whether that link is the path's own last component (and not a part before it or a link that a
  // link led to).
  bool foreign_is_path = false;
};

// Follows `path` link by link, judging each link's owner against `uid`. A loop (more than 40
// links) or a working folder that cannot be read ends the walk without a foreign link; what
// opens the path reports those.
LinkWalk walk_links(const std::filesystem::path& path, uid_t uid);

}  // namespace keva

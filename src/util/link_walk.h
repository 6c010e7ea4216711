// A path followed one component at a time, as the kernel resolves it, with the owner of every
// symbolic link met on the way looked at.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace keva {

struct LinkWalk {
  // Where the path leads, absolute and resolved (no links, ".", ".." or repeated slashes). A part
  // that does not exist stands as the folder that making the path's folders would put there, so
  // "new/../x" leads through the x beside new. A relative path starts at the working folder,
  // whose own parts are walked from the root too.
  std::filesystem::path path;
  // The first link met, in the path or in a link's target, that belongs to an account other than
  // the one judged and root; empty when there is none. The walk stops there.
  std::filesystem::path foreign_link;
  // Whether that link is the path's own last component (and not a part before it or a link that a
  // link led to).
  bool foreign_is_path = false;
  // The first part that could not be looked at (a folder on the way denies the search, a loop of
  // more than 40 links, …) and its errno; empty when there is none. The walk stops there.
  std::filesystem::path blocked;
  int blocked_errno = 0;
};

// Follows `path` link by link, judging each link's owner against `uid`.
LinkWalk walk_links(const std::filesystem::path& path, uid_t uid);

}  // namespace keva

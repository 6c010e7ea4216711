#include "util/link_walk.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <string>

namespace keva {

namespace {

// The kernel's own limit of links in one lookup.
constexpr int kMaxLinks = 40;

struct Part {
  std::string name;
  bool last_of_path = false;  // the given path's last component, not one a link brought in
};

// Puts the components of `text` before those still to walk.
void push_front(std::deque<Part>& todo, const std::string& text, bool from_path) {
  std::deque<Part> parts;
  for (size_t at = 0; at <= text.size();) {
    size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    if (slash > at) parts.push_back({text.substr(at, slash - at)});
    at = slash + 1;
  }
  if (from_path && !parts.empty()) parts.back().last_of_path = true;
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

LinkWalk blocked_at(std::filesystem::path part, int error) {
  LinkWalk walk;
  walk.blocked = std::move(part);
  walk.blocked_errno = error;
  return walk;
}

}  // namespace

LinkWalk walk_links(const std::filesystem::path& path, uid_t uid) {
  std::deque<Part> todo;
  push_front(todo, path.native(), true);
  if (path.is_relative()) {
    std::error_code ec;
    const std::filesystem::path working = std::filesystem::current_path(ec);
    if (ec) return blocked_at(".", ec.value());
    push_front(todo, working.native(), false);
  }
  LinkWalk walk;
  walk.path = "/";
  int links = 0;
  while (!todo.empty()) {
    const Part part = todo.front();
    todo.pop_front();
    if (part.name == ".") continue;
    // The folder walked so far is resolved, so its parent is the one ".." reaches.
    if (part.name == "..") {
      walk.path = walk.path.parent_path();
      continue;
    }
    const std::filesystem::path next = walk.path / part.name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // Missing, or under a file: the folder that will be made there (or fail to be).
      if (errno != ENOENT && errno != ENOTDIR) return blocked_at(next, errno);
      walk.path = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      walk.path = next;
      continue;
    }
    if (st.st_uid != uid && st.st_uid != 0) {
      walk.foreign_link = next;
      walk.foreign_is_path = part.last_of_path;
      return walk;
    }
    if (++links > kMaxLinks) return blocked_at(next, ELOOP);
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
    if (ec) return blocked_at(next, ec.value());
    if (target.is_absolute()) walk.path = "/";
    push_front(todo, target.native(), false);
  }
  return walk;
}

}  // namespace keva

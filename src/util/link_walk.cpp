#include "util/link_walk.h"

#include <sys/stat.h>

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

}  // namespace

LinkWalk walk_links(const std::filesystem::path& path, uid_t uid) {
  LinkWalk walk;
  std::error_code ec;
  walk.path = path.is_absolute() ? std::filesystem::path("/") : std::filesystem::current_path(ec);
  if (ec) {
    walk.path = path;
    return walk;
  }
  std::deque<Part> todo;
  push_front(todo, path.native(), true);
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
    const bool exists = ::lstat(next.c_str(), &st) == 0;
    if (exists && !S_ISLNK(st.st_mode)) {
      walk.path = next;
      continue;
    }
    if (exists && st.st_uid != uid && st.st_uid != 0) {
      walk.foreign_link = next;
      walk.foreign_is_path = part.last_of_path;
      return walk;
    }
    std::filesystem::path target;
    if (exists && ++links <= kMaxLinks) target = std::filesystem::read_symlink(next, ec);
    if (target.empty()) {
      // A missing or unreadable part, or a loop: the rest stands as written.
      walk.path = next;
      for (const Part& rest : todo) walk.path /= rest.name;
      return walk;
    }
    if (target.is_absolute()) walk.path = "/";
    push_front(todo, target.native(), false);
  }
  return walk;
}

}  // namespace keva

#include "util/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace keva {

namespace {

// Calls a reentrant lookup of the account database with a buffer that grows until the entry fits.
template <typename Entry, typename Key, typename Lookup>
bool look_up(Key key, Lookup lookup, Entry& entry, std::vector<char>& buffer) {
  buffer.resize(1024);
  for (;;) {
    Entry* found = nullptr;
    const int rc = lookup(key, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (size_t{1} << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc == 0 && found != nullptr;
  }
}

}  // namespace

std::string account_name(uid_t uid) {
  passwd account {};
  std::vector<char> buffer;
  return look_up(uid, ::getpwuid_r, account, buffer) ? account.pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  group grp {};
  std::vector<char> buffer;
  return look_up(gid, ::getgrgid_r, grp, buffer) ? grp.gr_name : std::to_string(gid);
}

bool group_is_only_account(gid_t gid, uid_t uid) {
  passwd account {};
  std::vector<char> account_buffer;
  if (!look_up(uid, ::getpwuid_r, account, account_buffer) || account.pw_gid != gid) return false;
  group grp {};
  std::vector<char> group_buffer;
  if (!look_up(gid, ::getgrgid_r, grp, group_buffer)) return false;
  for (char** member = grp.gr_mem; member && *member; ++member)
    if (std::strcmp(*member, account.pw_name) != 0) return false;
  // Every account whose primary group it is. The walk shares the database's one cursor, which
  // nothing else in the program uses.
  // A walk that breaks off proves nothing: then the group counts as shared.
  bool alone = true;
  ::setpwent();
  for (;;) {
    errno = 0;
    const passwd* other = ::getpwent();
    if (!other) {
      alone = alone && (errno == 0 || errno == ENOENT);
      break;
    }
    if (other->pw_gid == gid && other->pw_uid != uid) {
      alone = false;
      break;
    }
  }
  ::endpwent();
  return alone;
}

}  // namespace keva

// What the system's account database says of accounts and groups: their names, and whether group
// write through a group reaches anyone but one account.
#pragma once

#include <sys/types.h>

#include <string>

namespace keva {

// Whether the group `gid` has exactly one member, the account `uid`: it is that account's primary
// group, no other account has it as its primary group, and it lists no other member. An account or
// group the database does not know is no such member (false).
bool group_is_only_account(gid_t gid, uid_t uid);

// The name of the account `uid` or of the group `gid`; its number when the database has none.
std::string account_name(uid_t uid);
std::string group_name(gid_t gid);

}  // namespace keva

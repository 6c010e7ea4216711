// What the system's account database says of a group: whether group write through it reaches
// anyone but one account.
#pragma once

#include <sys/types.h>

namespace keva {

// Whether the group `gid` has exactly one member, the account `uid`: it is that account's primary
// group, no other account has it as its primary group, and it lists no other member. An account or
// group the database does not know is no such member (false).
bool group_is_only_account(gid_t gid, uid_t uid);

}  // namespace keva

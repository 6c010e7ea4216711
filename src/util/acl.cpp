/*
 * Reads a file's POSIX access ACL through libacl and reduces it to who may write besides owner and
 * others. One pass records the mask's and the owning group's write bits and keeps every named
 * entry with its own permissions; the mask is applied only afterwards, since it may come anywhere
 * in the list.
 */
#include "util/acl.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace keva {

namespace {

struct AclFree {
  void operator()(void* object) const { ::acl_free(object); }
};
using UniqueAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// The permissions of an entry as getfacl writes them.
std::string perms_text(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  // An entry whose permissions cannot be read counts as granting nothing.
  if (::acl_get_permset(entry, &set) != 0) return "---";
  return {::acl_get_perm(set, ACL_READ) == 1 ? 'r' : '-', ::acl_get_perm(set, ACL_WRITE) == 1 ? 'w' : '-',
          ::acl_get_perm(set, ACL_EXECUTE) == 1 ? 'x' : '-'};
}

}  // namespace

std::optional<AclGrants> read_acl_grants(const std::filesystem::path& path, mode_t mode) {
  const UniqueAcl acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!acl) {
    // A file system that keeps no ACLs.
    if (errno == ENOTSUP || errno == ENOSYS) return AclGrants{(mode & S_IWGRP) != 0, {}};
    return std::nullopt;
  }
  AclGrants grants;
  bool mask_writes = true;  // an ACL of owner, group and others alone has no mask
  bool group_writes = false;
  std::vector<AclNamedEntry> named;
  acl_entry_t entry = nullptr;
  // acl_get_entry returns 1 while there is an entry, 0 at the end and -1 on error; either of the
  // last two ends the walk.
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) != 0) return std::nullopt;
    const std::string perms = perms_text(entry);
    const bool writes = perms[1] == 'w';
    if (tag == ACL_MASK) mask_writes = writes;
    if (tag == ACL_GROUP_OBJ) group_writes = writes;
    if (tag != ACL_USER && tag != ACL_GROUP) continue;
    // The qualifier is allocated by libacl and is freed as soon as its id has been copied out.
    const void* qualifier = ::acl_get_qualifier(entry);
    if (!qualifier) return std::nullopt;
    const id_t id = tag == ACL_USER ? *static_cast<const uid_t*>(qualifier) : *static_cast<const gid_t*>(qualifier);
    ::acl_free(const_cast<void*>(qualifier));
    named.push_back({tag == ACL_GROUP, id, perms});
  }
  grants.owning_group_writes = group_writes && mask_writes;
  // A mask without write takes write from every named entry, so then no writer is listed.
  if (mask_writes)
    for (AclNamedEntry& e : named)
      if (e.perms[1] == 'w') grants.writers.push_back(std::move(e));
  return grants;
}

}  // namespace keva

#include "util/acl.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace keva {

namespace {

struct AclFree {
  void operator()(std::remove_pointer_t<acl_t>* acl) const { ::acl_free(acl); }
};
using UniqueAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

}  // namespace

bool has_extended_acl(const std::filesystem::path& path) {
  const UniqueAcl acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!acl) return errno != ENOTSUP && errno != ENOSYS;  // those: a file system that keeps no ACLs
  return ::acl_equiv_mode(acl.get(), nullptr) != 0;
}

}  // namespace keva

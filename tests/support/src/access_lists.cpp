#include "testkit/access_lists.h"

#include <acl/libacl.h>

namespace testkit {

std::string AclText(const std::filesystem::path& path, acl_type_t type) {
  acl_t acl = acl_get_file(path.c_str(), type);
  if (acl == nullptr) return "unreadable";
  char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  std::string result = text != nullptr ? text : "";
  acl_free(text);
  acl_free(acl);
  return result;
}

bool SetAcl(const std::filesystem::path& path, const char* text) {
  acl_t acl = acl_from_text(text);
  if (acl == nullptr) return false;
  bool set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return set;
}

}  // namespace testkit

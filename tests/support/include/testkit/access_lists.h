// Reading and setting a file's POSIX access list in setfacl's short text
// form with numeric ids, e.g. "u::rw-,g::r--,o::---", for tests that assert
// what the code under test granted.
#pragma once

#include <sys/acl.h>

#include <filesystem>
#include <string>

namespace testkit {

// The list as text; "unreadable" when it cannot be read.
std::string AclText(const std::filesystem::path& path, acl_type_t type = ACL_TYPE_ACCESS);

// Sets the access list from text; false when the text or the file refuses.
bool SetAcl(const std::filesystem::path& path, const char* text);

}  // namespace testkit

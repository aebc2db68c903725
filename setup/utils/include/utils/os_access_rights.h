// OSUtils' access-rights query: which Windows access rights an account holds
// on a file by the file's access list, for the permission checks of
// FileSystemUtil; and ConvertNameToSID, the account lookup it rests on.
#pragma once

#include <cstdint>
#include <string>

#include "win/win_error.h"

namespace Norvane::Win {
class AccessList;
struct Principal;
}  // namespace Norvane::Win

namespace Norvane::KWZUtils {

// The security identifier of the account called `accountName` (a user, a
// group, or "Users"; as Win::LookupPrincipal names them): ERROR_SUCCESS with
// `sid` filled; ERROR_NONE_MAPPED for a name no account has (a null or empty
// name among them); or the account database's failure. `sid` is untouched on
// failure. The code is also left as the thread's last error.
Win::ErrorCode ConvertNameToSID(const wchar_t* accountName, Win::Principal& sid);

// The text a failed lookup is reported with: "ConvertNameToSID error -
// ERROR_NONE_MAPPED", or "ConvertNameToSID unknown error: " and the code.
std::string ConvertNameToSIDErrorText(Win::ErrorCode code);

}  // namespace Norvane::KWZUtils

namespace Norvane::KWZUtils::OSUtils {

// The rights the query answers in, and what they stand for here: read,
// write and execute follow the account's access bits; full control also needs
// ownership, since only the owner may change the access list.
inline constexpr std::uint32_t FILE_ALL_ACCESS = 0x1F01FF;
inline constexpr std::uint32_t FILE_GENERIC_READ = 0x120089;
inline constexpr std::uint32_t FILE_GENERIC_WRITE = 0x120116;
inline constexpr std::uint32_t FILE_GENERIC_EXECUTE = 0x1200A0;

// The rights `accountName` is granted by `descriptor` (an account is named as
// for LookupPrincipal, so "Users" is the users group). 0 when the account
// holds nothing, and after every failure, which is logged at warning level
// without a context.
std::uint32_t GetAccessRightsFromSecurityDescriptor(const Win::AccessList* descriptor, const wchar_t* accountName);

}  // namespace Norvane::KWZUtils::OSUtils

// OSUtils::GetAccessRightsFromSecurityDescriptor over the platform's access lists.
#include "utils/os_access_rights.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "logging/log_sink.h"
#include "win/access_list.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::OSUtils {
namespace {

constexpr char kFunction[] = "Norvane::KWZUtils::OSUtils::GetAccessRightsFromSecurityDescriptor";

constexpr std::uint32_t FILE_DELETE_CHILD = 0x40;
constexpr std::uint32_t DELETE = 0x10000;
constexpr std::uint32_t READ_CONTROL = 0x20000;
constexpr std::uint32_t WRITE_DAC = 0x40000;
constexpr std::uint32_t WRITE_OWNER = 0x80000;

struct RightsOfBit {
  unsigned bit;
  std::uint32_t rights;
};

// Each row turns one permission bit into the access-mask rights it stands for. The rows are
// combined with OR, so their order does not matter.
constexpr RightsOfBit kRightsOfBits[] = {
    {Win::kAccessRead, FILE_GENERIC_READ},
    {Win::kAccessWrite, FILE_GENERIC_WRITE | FILE_DELETE_CHILD},  // writing a folder removes its entries
    {Win::kAccessExecute, FILE_GENERIC_EXECUTE},
};

// Only the owner may change the access list or hand the file on; with all
// three bits the owner holds full control.
constexpr std::uint32_t kOwnerRights = DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER;

// This query has no context: its lines are the tag and the parts alone.
template <typename... Parts>
void Warn(const Parts&... parts) {
  SendToLogSink(kLogWarning, JoinLogArgs(MakeLogTag(kFunction), parts...));
}

}  // namespace

// Returns 0 both on failure and for an account without rights; the failures also log a warning.
// The name is resolved first, so an unknown name is reported even when the descriptor is null.
std::uint32_t GetAccessRightsFromSecurityDescriptor(const Win::AccessList* descriptor, const wchar_t* accountName) {
  Win::Principal account;
  if (const Win::ErrorCode failed = ConvertNameToSID(accountName, account); failed != Win::ERROR_SUCCESS) {
    Warn("GetAccessRightsFromSecurityDescriptor error when converting name to SID: ", ConvertNameToSIDErrorText(failed),
         " GetLastError returned: ", Win::GetLastError());
    return 0;
  }
  if (descriptor == nullptr) {
    // Sets the error code so that a caller can tell a missing descriptor from an account that was
    // granted nothing.
    Win::SetLastError(Win::ERROR_INVALID_PARAMETER);
    Warn("GetAccess error when checking for permissions", Win::ERROR_INVALID_PARAMETER);
    return 0;
  }
  const unsigned bits = descriptor->GrantedTo(account);
  // Ownership counts without any granted bit: an owner with none still gets 0xF0000, the four
  // owner rights combined.
  std::uint32_t rights = descriptor->IsOwner(account) ? kOwnerRights : 0;
  for (const auto& [bit, granted] : kRightsOfBits) {
    if ((bits & bit) != 0) rights |= granted;
  }
  return rights;
}

}  // namespace Norvane::KWZUtils::OSUtils

namespace Norvane::KWZUtils {

// A null name is looked up as an empty one. The output is written only on success, so after a
// failure it keeps its earlier content.
Win::ErrorCode ConvertNameToSID(const wchar_t* accountName, Win::Principal& sid) {
  std::optional<Win::Principal> found = Win::LookupPrincipal(accountName != nullptr ? accountName : L"");
  // Must follow the lookup directly, before another call can replace the error code.
  if (!found) return Win::GetLastError();
  sid = *std::move(found);
  return Win::ERROR_SUCCESS;
}

// Only the unmapped name has its own text; code 5, for example, gives "ConvertNameToSID unknown
// error: 5".
std::string ConvertNameToSIDErrorText(Win::ErrorCode code) {
  if (code == Win::ERROR_NONE_MAPPED) return "ConvertNameToSID error - ERROR_NONE_MAPPED";
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, code).ptr;
  return "ConvertNameToSID unknown error: " + std::string(digits, end);
}

}  // namespace Norvane::KWZUtils

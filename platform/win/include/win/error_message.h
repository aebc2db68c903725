// The system's text for a Windows error code, in place of FormatMessage.
#pragma once

#include <optional>
#include <string>

#include "win/win_error.h"

namespace Norvane::Win {

// Left as the last error when a code has no text.
inline constexpr ErrorCode ERROR_MR_MID_NOT_FOUND = 317;

// The US-English text of `code` as Windows words it, ending in "\r\n" as the
// system's message table does. Nothing, with the last error set to
// ERROR_MR_MID_NOT_FOUND, for a code without a text.
std::optional<std::wstring> SystemErrorMessage(ErrorCode code);

}  // namespace Norvane::Win

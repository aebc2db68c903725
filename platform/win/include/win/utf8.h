// The one UTF-8 <-> wide text codec of the project.
//
// Wide text holds one Unicode code point per element. Decoding is strict: an
// overlong form, an encoded surrogate, a value above U+10FFFF, a stray
// continuation byte or a sequence cut short rejects the whole input, so no
// two byte strings ever decode to the same text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Norvane::Text {

// The code points of `utf8`, or nothing when any byte sequence is malformed.
// NUL bytes are ordinary characters.
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);

// As Utf8ToWide, but each maximal ill-formed subsequence (a bad lead byte, or
// a lead with the trail bytes that still fitted it) becomes one U+FFFD; for
// outside text that must be shown rather than refused.
std::wstring Utf8ToWideLossy(std::string_view utf8);

// The UTF-8 form of `wide`, or nothing when an element is not a Unicode scalar
// value. A high surrogate directly followed by a low surrogate is taken as the
// one code point they encode, so text that came from UTF-16 units survives.
std::optional<std::string> WideToUtf8(std::wstring_view wide);

// As WideToUtf8, but each element that cannot be encoded becomes U+FFFD; for
// log lines, which must never fail and must stay valid UTF-8.
std::string WideToUtf8Lossy(std::wstring_view wide);

}  // namespace Norvane::Text

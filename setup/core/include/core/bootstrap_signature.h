// The signature of the descriptor "bootstrap.json": a Base64 HMAC-SHA256 over
// a canonical form of its text, keyed by its service environment. The key
// table is a deployment value (NORVANE_DEPLOYMENT, member
// "bootstrap": {"descriptorKeys": [six rows of three unsigned 32-bit
// numbers]}), never part of the program; a missing key fails every check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

struct EnvironmentKey {
  std::uint64_t count = 0;
  char text[1024] = {};
};

// Index 0 "dev", 1 "stg", 2 any other environment; empty beyond the table.
EnvironmentKey ComposeEnvironmentKey(std::int32_t index);
// The same from the key table given: six rows of unsigned 32-bit numbers, one
// column per index, every row as long as the others. Any other shape gives
// the empty key.
EnvironmentKey ComposeEnvironmentKey(const Json::Value& keyTable, std::int32_t index);
// 0 for exactly "dev", 1 for exactly "stg", 2 for any other text.
std::int32_t DescriptorKeyIndex(const std::string& environment);

// The canonical text the signature covers (line breaks gone, blanks outside
// strings gone, the signature member removed).
std::string CanonicalDescriptorText(std::string text);

// Reads a descriptor text as the bootstrapper does: comments allowed and
// dropped, a member name given twice in one object refused, since the reader
// would keep the later value where the signer may have seen the earlier one.
// False, with the reader's errors, when the text is no JSON.
bool ParseDescriptorText(const std::string& text, Json::Value& descriptor, std::string& errors);

// Why the canonical form cannot stand for every value of `descriptor` (`text`
// as ParseDescriptorText read it), so a signature over it could verify values
// the signer never saw; empty when it can. Refused: a raw control character
// inside a string, and any text whose canonical form, read as JSON, gives
// other values than the text (blanks between escaped quotes, a line comment,
// a line break inside a string).
std::string UnsignableDescriptorReason(const std::string& text, const Json::Value& descriptor);

// `descriptor` is `text` as ParseDescriptorText read it. Compares in constant
// time. Fails for descriptors above kMaxDescriptorBytes, for those that
// UnsignableDescriptorReason refuses, unless the canonical form takes out
// exactly one signature member, whose value is the stored Base64 signature
// (the removal does not know JSON, so another span could hide members the
// reader still sees), and unless the canonical text reads as the descriptor
// without its "signature" member.
bool BootstrapSignatureCheck(const Json::Value& descriptor, std::string text);

// Signs a descriptor that has no "signature" member yet with the key of
// `environment` from `keyTable`: `signedText` is `text` with the member
// "signature" inserted first, so that the canonical form of the signed text
// is that of `text`. False, with the reason in `error`, for a text that is
// too large, not a JSON object with members (as ParseDescriptorText reads
// it), already signed, a text whose signed form the check would refuse, or a
// table without that key.
bool SignDescriptorText(const std::string& text, const Json::Value& keyTable, const std::string& environment,
                        std::string& signedText, std::string& error);

inline constexpr std::size_t kMaxDescriptorBytes = std::size_t{256} << 10;

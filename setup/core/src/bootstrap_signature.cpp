#include "core/bootstrap_signature.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>
#include <json/reader.h>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "win/deployment.h"

namespace {

constexpr Json::ArrayIndex kKeyTableRows = 6;
// The encoder's line-break mode: a line feed after every 72 characters.
constexpr int kBase64LineLength = 72;
constexpr std::string_view kSignatureMemberStart = "\"signature\":\"";
constexpr std::string_view kSignatureMemberEnd = "\",";

// The member `name` of an object; null when it is absent or `object` is no object.
const Json::Value* Member(const Json::Value& object, std::string_view name) {
  return object.isObject() ? object.find(name.data(), name.data() + name.size()) : nullptr;
}

// A string member, or the empty text when it is absent or of another kind:
// the check answers for any descriptor and leaves kinds to the data loading.
std::string LenientTextMember(const Json::Value& object, std::string_view name) {
  const Json::Value* value = Member(object, name);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

// The column count of a table of the shape ComposeEnvironmentKey reads.
std::optional<Json::ArrayIndex> KeyTableColumns(const Json::Value& table) {
  if (!table.isArray() || table.size() != kKeyTableRows || !table[0].isArray()) return std::nullopt;
  const Json::ArrayIndex columns = table[0].size();
  for (const Json::Value& row : table) {
    if (!row.isArray() || row.size() != columns) return std::nullopt;
    for (const Json::Value& entry : row) {
      if (!entry.isUInt()) return std::nullopt;
    }
  }
  return columns;
}

Json::Value DeploymentKeyTable() {
  const Json::Value deployment = Norvane::Win::ReadDeployment();
  const Json::Value* bootstrap = Member(deployment, "bootstrap");
  const Json::Value* table = bootstrap != nullptr ? Member(*bootstrap, "descriptorKeys") : nullptr;
  return table != nullptr ? *table : Json::Value();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The pieces between double quotes alternate outside and inside a string,
// starting outside; backslash escapes are not recognised. A last piece that
// is empty does not count, so a final quote with nothing after it is dropped
// while a non-empty unterminated string still gets its closing quote.
std::string JoinStringPieces(const std::string& text) {
  std::string joined;
  joined.reserve(text.size() + 1);
  bool inside = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('"', start);
    if (end == std::string::npos) end = text.size();
    if (inside) {
      joined += '"';
      joined.append(text, start, end - start);
      joined += '"';
    } else {
      for (std::size_t i = start; i < end; ++i) {
        if (!IsBlank(text[i])) joined += text[i];
      }
    }
    inside = !inside;
    start = end + 1;
  }
  return joined;
}

// The canonical text and the values of the signature members taken out of
// it, in text order.
struct CanonicalForm {
  std::string text;
  std::vector<std::string> removedValues;
};

// Removes every "signature":"<one or more characters, as few as possible>",
// leftmost first, as a lazy regular expression would. When one start finds no
// end, no later start can, so the scan stops there.
CanonicalForm RemoveSignatureMembers(const std::string& text) {
  CanonicalForm form;
  form.text.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = text.find(kSignatureMemberStart, from);
    if (start == std::string::npos) break;
    const std::size_t valueStart = start + kSignatureMemberStart.size();
    const std::size_t end = text.find(kSignatureMemberEnd, valueStart + 1);
    if (end == std::string::npos) break;
    form.text.append(text, from, start - from);
    form.removedValues.emplace_back(text, valueStart, end - valueStart);
    from = end + kSignatureMemberEnd.size();
  }
  form.text.append(text, from, std::string::npos);
  return form;
}

void RemoveLineBreaks(std::string& text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
}

CanonicalForm MakeCanonicalForm(std::string text) {
  RemoveLineBreaks(text);
  return RemoveSignatureMembers(JoinStringPieces(text));
}

// What a read of the text as JSON (comments skipped) finds that the
// canonical form cannot keep: a raw control character inside a string, which
// strict JSON refuses and the form drops (line breaks) or keeps (tabs) as it
// likes, and a line comment, which swallows what follows it once line breaks
// are gone.
struct TextFacts {
  bool rawControlInString = false;
  bool lineComment = false;
};

TextFacts ScanDescriptorText(const std::string& text) {
  TextFacts facts;
  enum class At { kOutside, kString, kLineComment, kBlockComment } at = At::kOutside;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (at) {
      case At::kOutside:
        if (c == '"') at = At::kString;
        if (c == '/' && next == '/') at = At::kLineComment;
        if (c == '/' && next == '*') at = At::kBlockComment;
        if (at == At::kLineComment) facts.lineComment = true;
        if (at == At::kLineComment || at == At::kBlockComment) ++i;
        break;
      case At::kString:
        if (static_cast<unsigned char>(c) < 0x20) facts.rawControlInString = true;
        if (c == '\\') ++i;
        if (c == '"') at = At::kOutside;
        break;
      case At::kLineComment:
        if (c == '\n' || c == '\r') at = At::kOutside;
        break;
      case At::kBlockComment:
        if (c == '*' && next == '/') {
          at = At::kOutside;
          ++i;
        }
        break;
    }
  }
  return facts;
}

bool IsBase64Text(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
}

// What a signer inserts is one member holding Base64 text. Any other span the
// removal takes out (a value running on past a comment or an escaped quote to
// a later member's end, a second member) may hold members that the reader
// sees and the signature never covered.
bool RemovedNothingButTheSignature(const CanonicalForm& form, const std::string& stored) {
  const std::vector<std::string>& values = form.removedValues;
  return values.size() == 1 && values.front() == stored && IsBase64Text(stored);
}

// The canonical text is the descriptor without its signature member: where
// that member stood makes no difference to what the signature covers.
bool ReadsAsTheDescriptorWithoutItsSignature(const std::string& canonical, const Json::Value& descriptor) {
  Json::Value unsignedValues = descriptor;
  unsignedValues.removeMember("signature");
  Json::Value read;
  std::string errors;
  return ParseDescriptorText(canonical, read, errors) && read == unsignedValues;
}

// Compares in constant time, so the time taken tells nothing about how much
// of a forged signature was right.
bool MatchesStoredSignature(const std::string& canonical, const EnvironmentKey& key, const std::string& stored) {
  std::string computed;
  if (!BS_Setup::GetSignatureFilterAndBase64Encode(canonical, key, computed)) {
    return false;
  }
  return computed.size() == stored.size() &&
         CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(computed.data()),
                                   reinterpret_cast<const CryptoPP::byte*>(stored.data()), stored.size());
}

struct WipedKey {
  EnvironmentKey key;
  ~WipedKey() { CryptoPP::SecureWipeArray(key.text, sizeof key.text); }
};

}  // namespace

EnvironmentKey ComposeEnvironmentKey(const Json::Value& keyTable, std::int32_t index) {
  EnvironmentKey key;
  const std::optional<Json::ArrayIndex> columns = KeyTableColumns(keyTable);
  if (!columns || index < 0 || static_cast<Json::ArrayIndex>(index) >= *columns) return key;
  for (const Json::Value& row : keyTable) {
    const std::uint32_t number = row[static_cast<Json::ArrayIndex>(index)].asUInt();
    if (number == 0) continue;
    char* const digits = key.text + key.count;
    char* const end = std::to_chars(digits, std::end(key.text), number, 16).ptr;
    std::transform(digits, end, digits, [](char c) { return static_cast<char>(std::toupper(c)); });
    key.count += static_cast<std::uint64_t>(end - digits);
  }
  return key;
}

EnvironmentKey ComposeEnvironmentKey(std::int32_t index) { return ComposeEnvironmentKey(DeploymentKeyTable(), index); }

std::int32_t DescriptorKeyIndex(const std::string& environment) {
  if (environment == "dev") return 0;
  if (environment == "stg") return 1;
  return 2;
}

std::string CanonicalDescriptorText(std::string text) { return MakeCanonicalForm(std::move(text)).text; }

std::string UnsignableDescriptorReason(const std::string& text, const Json::Value& descriptor) {
  const TextFacts facts = ScanDescriptorText(text);
  if (facts.rawControlInString) return "a string holds a raw control character";
  // The canonical form before the signature member goes. When it reads as the
  // same values as the text, two descriptors with one canonical form (and so
  // one signature) read as the same values too: the signature member is the
  // only difference, and it stands at the top level in both.
  std::string joined = text;
  RemoveLineBreaks(joined);
  joined = JoinStringPieces(joined);
  Json::Value canonical;
  std::string errors;
  if (ParseDescriptorText(joined, canonical, errors) && canonical == descriptor) return {};
  if (facts.lineComment) return "a line comment swallows what follows it once line breaks are gone";
  if (text.find("\\\"") != std::string::npos) {
    return "a string holds an escaped double quote followed by blanks or line breaks, which the canonical form "
           "cannot keep";
  }
  return "its canonical form does not read as the same values";
}

bool ParseDescriptorText(const std::string& text, Json::Value& descriptor, std::string& errors) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return reader->parse(text.data(), text.data() + text.size(), &descriptor, &errors);
  } catch (const std::exception& error) {  // nesting beyond the reader's stack limit
    errors = error.what();
    return false;
  }
}

bool BootstrapSignatureCheck(const Json::Value& descriptor, std::string text) {
  if (text.size() > kMaxDescriptorBytes || !descriptor.isObject()) return false;
  if (!UnsignableDescriptorReason(text, descriptor).empty()) return false;
  const std::string stored = LenientTextMember(descriptor, "signature");
  const WipedKey key{ComposeEnvironmentKey(DescriptorKeyIndex(LenientTextMember(descriptor, "env")))};
  // An empty key would make the signature something anyone can compute.
  if (key.key.count == 0) return false;
  const CanonicalForm canonical = MakeCanonicalForm(std::move(text));
  return RemovedNothingButTheSignature(canonical, stored) &&
         ReadsAsTheDescriptorWithoutItsSignature(canonical.text, descriptor) &&
         MatchesStoredSignature(canonical.text, key.key, stored);
}

bool SignDescriptorText(const std::string& text, const Json::Value& keyTable, const std::string& environment,
                        std::string& signedText, std::string& error) {
  if (text.size() > kMaxDescriptorBytes) {
    error = "the descriptor is larger than " + std::to_string(kMaxDescriptorBytes) + " bytes";
    return false;
  }
  Json::Value root;
  std::string parseErrors;
  if (!ParseDescriptorText(text, root, parseErrors) || !root.isObject()) {
    error = "the descriptor is not a JSON object" + (parseErrors.empty() ? "" : ": " + parseErrors);
    return false;
  }
  if (root.empty()) {
    error = "the descriptor has no member to sign";
    return false;
  }
  if (root.isMember("signature")) {
    error = "the descriptor already has a \"signature\" member";
    return false;
  }
  if (const std::string reason = UnsignableDescriptorReason(text, root); !reason.empty()) {
    error = "the signature could not cover every value: " + reason;
    return false;
  }
  const WipedKey key{ComposeEnvironmentKey(keyTable, DescriptorKeyIndex(environment))};
  if (key.key.count == 0) {
    error = "the key table has no key for the environment \"" + environment + "\"";
    return false;
  }
  const std::string canonical = CanonicalDescriptorText(text);
  std::string signature;
  if (!BS_Setup::GetSignatureFilterAndBase64Encode(canonical, key.key, signature)) {
    error = "the digest failed";
    return false;
  }
  const std::size_t brace = static_cast<std::size_t>(root.getOffsetStart());
  const bool multiLine = brace + 1 < text.size() && (text[brace + 1] == '\n' || text[brace + 1] == '\r');
  const std::string member = multiLine ? "\n  \"signature\": \"" + signature + "\","
                                       : "\"signature\": \"" + signature + "\", ";
  signedText = text;
  signedText.insert(brace + 1, member);
  // Text before the object (a comment holding quotes, say) could keep the
  // member from being recognised; such a signature would never verify.
  const CanonicalForm signedForm = MakeCanonicalForm(signedText);
  if (signedForm.text != canonical) {
    error = "the signature member would not be removed from the signed text";
    return false;
  }
  if (signedForm.removedValues.size() != 1) {
    error = "the text holds another \"signature\" member (in a nested object or a comment) that the check refuses";
    return false;
  }
  return true;
}

namespace BS_Setup {

bool GetSignatureFilterAndBase64Encode(const std::string& text, const unsigned char* key, std::size_t keyLength,
                                       std::string& output) {
  // The library copies the key with memcpy, which must not see a null pointer.
  static constexpr unsigned char kNoKey = 0;
  try {
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(key != nullptr ? key : &kNoKey, keyLength);
    std::string encoded;
    CryptoPP::StringSource pipeline(
        text, true,
        new CryptoPP::HashFilter(hmac, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), true,
                                                                   kBase64LineLength)));
    output = encoded.substr(0, encoded.find('\n'));
    return true;
  } catch (const CryptoPP::Exception& exception) {
    std::cerr << exception.what() << std::endl;
    Norvane::Logging::WriteLogLine(Norvane::Logging::kFlagDebug, "BS_Setup::GetSignatureFilterAndBase64Encode",
                                   "CryptoPP exception");
    Norvane::Bootstrap::AnalyticsManager::GetInstance().TrackError(BS_ERROR_704, BS_ERROR_704_CRYPTO_EXCEPTION);
    return false;
  }
}

bool GetSignatureFilterAndBase64Encode(const std::string& text, const EnvironmentKey& key, std::string& output) {
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(key.count, sizeof key.text));
  return GetSignatureFilterAndBase64Encode(text, reinterpret_cast<const unsigned char*>(key.text), length, output);
}

bool GetSignatureFilterAndBase64Encode(const std::string& text, const std::string& key, std::string& output) {
  return GetSignatureFilterAndBase64Encode(text, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                                           output);
}

}  // namespace BS_Setup

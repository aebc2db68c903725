// Numbered texts: labels, unit names and messages that modules load by
// number instead of spelling them. The host has its own instance; a module
// may load another from a resource file: UTF-8 lines "number<TAB>text",
// with "\n", "\t" and "\\" escapes in the text, blank lines and lines
// starting with "#" skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

class KvRxResourceInstance {
 public:
  // Bounds of a resource file: its size and the numbers it may use.
  static constexpr std::uintmax_t kMaxFileBytes = 1u << 20;
  static constexpr unsigned kMaxId = 65535;

  // An instance with no texts (not loaded).
  KvRxResourceInstance() = default;
  // Texts given in memory, as the host's own.
  explicit KvRxResourceInstance(const std::vector<std::pair<unsigned, const KvChar*>>& texts);
  // Loads a resource file; isLoaded() and loadStatus() tell how it went.
  explicit KvRxResourceInstance(const KvChar* fileName);

  // Reads a resource file in place of what the instance held. On failure
  // the instance holds nothing (not loaded) and loadMessage() names the
  // file, the line and the reason: eFileNotFound for a missing file,
  // eDwgFileTooLarge above kMaxFileBytes, eInvalidInput for a malformed
  // line, a number above kMaxId, a number given twice or text that is not
  // UTF-8.
  Kv::ErrorStatus load(const KvChar* fileName);
  bool isLoaded() const { return loaded_; }
  Kv::ErrorStatus loadStatus() const { return status_; }
  const KvString& loadMessage() const { return message_; }

  // The text of a number: true and the text, or false and an empty text
  // when the instance is not loaded or has no such number.
  bool tryLoadString(KvString& text, unsigned id) const;

 private:
  Kv::ErrorStatus fail(Kv::ErrorStatus status, std::string_view reason);

  std::map<unsigned, KvString> texts_;
  bool loaded_ = false;
  Kv::ErrorStatus status_ = Kv::eOk;
  KvString message_;
  KvString fileName_;
};

// The host's own texts (unit names, listing labels, messages).
const KvRxResourceInstance& kvdbResourceInstance();

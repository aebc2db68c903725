// The core's RegistryKey over the shared registry store (win/registry.h):
// the program's key HKCU\Software\Norvane\<program>, opened writable (mode 6,
// created when missing) or read-only (mode 1).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/registry.h"

namespace Norvane::Estimating {

inline constexpr int kRegistryRead = 1;
inline constexpr int kRegistryWrite = 6;

// GetAppRegKey: the key path below HKEY_CURRENT_USER for a program name.
std::wstring appRegKey(const std::wstring& program_name);

class RegistryKey {
 public:
  // Opens `path` below HKEY_CURRENT_USER; check isOpen().
  RegistryKey(const std::wstring& path, int mode);
  bool isOpen() const { return key_.get() != Win::HKEY{}; }
  // A text value; nullopt when missing or not a text.
  std::optional<std::wstring> readText(const std::wstring& name) const;
  // A number (REG_DWORD, or a text holding a decimal number); nullopt when missing.
  std::optional<long long> readNumber(const std::wstring& name) const;
  bool writeText(const std::wstring& name, const std::wstring& value);
  bool writeNumber(const std::wstring& name, std::uint32_t value);
  // Every text value of the sub-key `sub_key` as "NAME=VALUE", in the order
  // the values were set; empty when the sub-key is missing.
  std::vector<std::wstring> readTextList(const std::wstring& sub_key) const;
  // Closes the key (RegistryKey::Unlock).
  void unlock() { key_.Reset(); }

 private:
  Win::UniqueKey key_;
};

}  // namespace Norvane::Estimating

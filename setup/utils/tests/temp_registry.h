// A registry store of its own for one test, and the seeding of keys and
// values in it through the registry functions themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "win/registry.h"
#include "win/win_error.h"

// Each helper opens the key it needs and closes it again, so no handle outlives a call. Failures
// are reported as test failures at the point of seeding.
class TempRegistry {
 public:
  // dir_ is already built when this body runs. The variable belongs to the whole process, and the
  // last argument, 1, replaces a value set by an earlier object.
  TempRegistry() { ::setenv("NORVANE_REGISTRY", (dir_.path() / "registry.sqlite").c_str(), 1); }

  const testkit::TempDir& dir() const { return dir_; }

  // view is combined with the access rights, so a caller can pick a registry view; 0 adds nothing.
  void CreateKey(Norvane::Win::HKEY hive, const std::wstring& path,
                 Norvane::Win::DWORD options = Norvane::Win::REG_OPTION_NON_VOLATILE, Norvane::Win::REGSAM view = 0) {
    Norvane::Win::HKEY key{};
    // A failed ASSERT returns at once, so RegCloseKey is not called on a key that was never
    // opened.
    ASSERT_EQ(
        Norvane::Win::RegCreateKeyEx(hive, path.c_str(), options, Norvane::Win::KEY_ALL_ACCESS | view, &key, nullptr),
        0)
        << "cannot create the test key";
    Norvane::Win::RegCloseKey(key);
  }

  void SetValue(Norvane::Win::HKEY hive, const std::wstring& path, const std::wstring& name, Norvane::Win::DWORD type,
                const std::vector<Norvane::Win::BYTE>& data, Norvane::Win::REGSAM view = 0) {
    Norvane::Win::HKEY key{};
    // Creating a key that exists opens it, so several values can be set under one path without
    // calling CreateKey first.
    ASSERT_EQ(Norvane::Win::RegCreateKeyEx(hive, path.c_str(), 0, Norvane::Win::KEY_ALL_ACCESS | view, &key, nullptr),
              0)
        << "cannot create the test key";
    // EXPECT lets the function go on after a failure, so the key is still closed.
    EXPECT_EQ(Norvane::Win::RegSetValueEx(key, name.c_str(), type, data.data(),
                                          static_cast<Norvane::Win::DWORD>(data.size())),
              0)
        << "cannot set the test value";
    Norvane::Win::RegCloseKey(key);
  }

  void SetString(Norvane::Win::HKEY hive, const std::wstring& path, const std::wstring& name,
                 const std::wstring& text) {
    SetValue(hive, path, name, Norvane::Win::REG_SZ, Norvane::Win::EncodeRegString(text));
  }

  void SetDword(Norvane::Win::HKEY hive, const std::wstring& path, const std::wstring& name,
                Norvane::Win::DWORD number) {
    SetValue(hive, path, name, Norvane::Win::REG_DWORD, Norvane::Win::EncodeRegDword(number));
  }

  // Any failure to open counts as "does not exist", whatever its cause.
  bool KeyExists(Norvane::Win::HKEY hive, const std::wstring& path) {
    Norvane::Win::HKEY key{};
    if (Norvane::Win::RegOpenKeyEx(hive, path.c_str(), 0, Norvane::Win::KEY_READ, &key) != 0) return false;
    Norvane::Win::RegCloseKey(key);
    return true;
  }

  bool ValueExists(Norvane::Win::HKEY hive, const std::wstring& path, const std::wstring& name) {
    Norvane::Win::HKEY key{};
    if (Norvane::Win::RegOpenKeyEx(hive, path.c_str(), 0, Norvane::Win::KEY_READ, &key) != 0) return false;
    // With null for type, data and size, the query reads nothing and just answers whether the
    // value is there.
    const bool found = Norvane::Win::RegQueryValueEx(key, name.c_str(), nullptr, nullptr, nullptr) == 0;
    Norvane::Win::RegCloseKey(key);
    return found;
  }

 private:
  testkit::TempDir dir_;
};

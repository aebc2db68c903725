// The built library, loaded with dlopen into the test's own process once the
// test has set up what the library meets at load (host services, TMPDIR),
// and its exports looked up by name as a program outside would.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "cadhost/kv_string.h"
#include "dwgbridge/dwgbridge.h"

namespace dwgbridge_test {

class BridgeLibrary {
 public:
  BridgeLibrary() : handle_(::dlopen(NORVANE_DWGBRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load the bridge: ") + ::dlerror());
    find(ImportDWG, "ImportDWG");
    find(ExportDWG, "ExportDWG");
    find(GetPageNamesDWG, "GetPageNamesDWG");
    find(GetSupportedEntitiesDWG, "GetSupportedEntitiesDWG");
    find(SetSupportedEntitiesDWG, "SetSupportedEntitiesDWG");
    find(GetVersionDWG, "GetVersionDWG");
    find(GetTempFilenameDWG, "GetTempFilenameDWG");
    find(GetErrorDesc, "GetErrorDesc");
    find(IsPasswordedDWG, "IsPasswordedDWG");
    find(FreeBuffer, "FreeBuffer");
  }
  ~BridgeLibrary() { unload(); }
  BridgeLibrary(const BridgeLibrary&) = delete;
  BridgeLibrary& operator=(const BridgeLibrary&) = delete;

  // Unloads now, running the library's unload entry; the exports are gone.
  void unload() {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = nullptr;
  }

  // The exchange file name as UTF-8.
  std::string exchangeFileName() const { return kvStringToUtf8(GetTempFilenameDWG()); }

  // The error text through GetErrorDesc, as UTF-8.
  std::string errorText() const {
    char16_t buffer[2048] = {};
    if (GetErrorDesc(buffer, 2048) != 0) throw std::runtime_error("the error text does not fit 2048 units");
    return kvStringToUtf8(buffer);
  }

  decltype(&::ImportDWG) ImportDWG = nullptr;
  decltype(&::ExportDWG) ExportDWG = nullptr;
  decltype(&::GetPageNamesDWG) GetPageNamesDWG = nullptr;
  decltype(&::GetSupportedEntitiesDWG) GetSupportedEntitiesDWG = nullptr;
  decltype(&::SetSupportedEntitiesDWG) SetSupportedEntitiesDWG = nullptr;
  decltype(&::GetVersionDWG) GetVersionDWG = nullptr;
  decltype(&::GetTempFilenameDWG) GetTempFilenameDWG = nullptr;
  decltype(&::GetErrorDesc) GetErrorDesc = nullptr;
  decltype(&::IsPasswordedDWG) IsPasswordedDWG = nullptr;
  decltype(&::FreeBuffer) FreeBuffer = nullptr;

 private:
  template <class Function>
  void find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(::dlsym(handle_, name));
    if (function == nullptr) throw std::runtime_error(std::string("the bridge does not export ") + name);
  }

  void* handle_;
};

// Host text of UTF-8.
inline std::u16string hostText(const std::string& utf8) { return std::u16string(kvStringFromUtf8(utf8).view()); }

}  // namespace dwgbridge_test

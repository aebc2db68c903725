#include "bridge_state.h"

#include <algorithm>

namespace dwgbridge {
namespace {

KvChar exchangeName[kExchangeNameUnits] = {};

}  // namespace

std::int32_t SupportedEntitiesMask = kDefaultSupportedEntities;
HostApp* InstalledHostApp = nullptr;

KvString& LastErrorText() {
  static KvString text;
  return text;
}

const KvChar* exchangeFileName() { return exchangeName; }

bool setExchangeFileName(std::u16string_view name) {
  if (name.size() >= kExchangeNameUnits) {
    clearExchangeFileName();
    return false;
  }
  std::copy(name.begin(), name.end(), exchangeName);
  exchangeName[name.size()] = u'\0';
  return true;
}

void clearExchangeFileName() { exchangeName[0] = u'\0'; }

}  // namespace dwgbridge

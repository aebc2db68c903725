#include "cadhost/kv_db_symbol_util.h"

#include <string>
#include <string_view>

#include "cadhost/kv_db_database.h"
#include "database/kv_db_model_support.h"

namespace KvDbSymbolUtil {
namespace {

bool isForbidden(KvChar ch, bool allowVerticalBar) {
  if (ch < 0x20 || ch == 0x7F) return true;
  if (ch == u'|') return !allowVerticalBar;
  return std::u16string_view(u"<>/\\\":;?*,=`").find(ch) != std::u16string_view::npos;
}

KvChar folded(KvChar ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<KvChar>(ch - u'A' + u'a') : ch; }

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

}  // namespace

Kv::ErrorStatus symbolNameFromPath(KvString& name, const KvChar* path, const KvChar* extensionPattern) {
  if (path == nullptr) return Kv::eInvalidInput;
  std::u16string_view text(path);
  if (const std::size_t slash = text.find_last_of(u"/\\"); slash != std::u16string_view::npos) {
    text.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = text.find_last_of(u'.'); dot != std::u16string_view::npos && dot > 0) {
    const std::u16string_view extension = text.substr(dot + 1);
    const std::u16string_view pattern = extensionPattern != nullptr ? extensionPattern : u"";
    if (pattern == u"*" || equalIgnoringCase(extension, pattern)) text = text.substr(0, dot);
  }
  name.assign(text.data(), static_cast<std::uint32_t>(text.size()));
  return Kv::eOk;
}

Kv::ErrorStatus repairSymbolName(KvString& name, bool allowVerticalBar) {
  std::u16string text(name.view());
  for (KvChar& ch : text) {
    if (isForbidden(ch, allowVerticalBar)) ch = u'_';
  }
  while (!text.empty() && text.back() == u' ') text.pop_back();
  name.assign(text.data(), static_cast<std::uint32_t>(text.size()));
  return Kv::eOk;
}

Kv::ErrorStatus repairedSymbolName(KvString& repaired, const KvChar* name, bool allowVerticalBar) {
  if (name == nullptr) return Kv::eInvalidInput;
  repaired = name;
  return repairSymbolName(repaired, allowVerticalBar);
}

KvDbObjectId textStyleStandardId(KvDbDatabase* database) {
  return database != nullptr ? kvdbRecordNamed(database->textStyleTableId(), u"Standard") : KvDbObjectId::kNull;
}

}  // namespace KvDbSymbolUtil

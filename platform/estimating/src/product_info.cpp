#include "estimating/product_info.h"

#include "estimating/zqw_database.h"
#include "sqlite_statement.h"

namespace Norvane::Estimating {
namespace {

constexpr wchar_t kDefaultLanguage[] = L"en";

}  // namespace

// The first row holds the product data; a table without one is a product
// with no name in the default language.
bool ProductInfo::load(ZqwDatabase& database) {
  empty();
  sql::Statement row(database.connection(), "SELECT name, language FROM product ORDER BY rowid LIMIT 1");
  if (!row.next()) return row.ok();
  name_ = row.text(0);
  if (const std::wstring language = row.text(1); !language.empty()) language_ = language;
  return true;
}

void ProductInfo::empty() {
  name_.clear();
  language_ = kDefaultLanguage;
}

ProductInfo& productDb() {
  static ProductInfo instance;
  return instance;
}

}  // namespace Norvane::Estimating

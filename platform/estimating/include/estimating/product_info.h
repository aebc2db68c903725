// Product data (ProductInfo): the product table of "ZQW.DB" and its view
// language, which becomes the dictionary's language.
#pragma once

#include <string>

namespace Norvane::Estimating {

class ZqwDatabase;

class ProductInfo {
 public:
  // Loads the product data; false when it cannot be read.
  bool load(ZqwDatabase& database);
  // The language ("en" unless the product data says otherwise).
  const std::wstring& viewLanguage() const { return language_; }
  const std::wstring& name() const { return name_; }
  void empty();

 private:
  std::wstring name_;
  std::wstring language_ = L"en";
};

ProductInfo& productDb();

}  // namespace Norvane::Estimating

// A source of folders chosen by a selector, for code that builds paths below
// folders it does not know itself (a product's data folder, a user folder).
#pragma once

#include <string>

namespace Norvane::KWZUtils {

class FolderProvider {
 public:
  virtual ~FolderProvider() = default;

  // The folder for `selector`; empty when the provider has none.
  virtual std::wstring GetFolder(int selector, const std::string& context) const = 0;

  // The provider's folder for `selector` with `relative_path` appended. Empty
  // when there is no folder, or when the relative path is absolute, has a
  // root name or climbs out of the folder with "..": the answer always lies
  // inside the folder asked for.
  std::wstring GetPathInFolder(int selector, const std::wstring& relative_path, const std::string& context) const;
};

}  // namespace Norvane::KWZUtils

// The text of an item's fields as the layer's export files write them: one
// home for the column names and for numbers written locale-free.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "estimating/export_template.h"
#include "estimating/job.h"
#include "win/utf8.h"

namespace Norvane::Estimating {

struct ExportColumnName {
  ExportColumn column;
  const char* name;
};

inline constexpr ExportColumnName kExportColumnNames[] = {
    {ExportColumn::kId, "id"},
    {ExportColumn::kCode, "code"},
    {ExportColumn::kDescription, "description"},
    {ExportColumn::kQuantity, "quantity"},
    {ExportColumn::kUnitRate, "unit_rate"},
    {ExportColumn::kCost, "cost"},
};

inline std::optional<ExportColumn> exportColumnNamed(std::string_view name) {
  for (const ExportColumnName& known : kExportColumnNames)
    if (name == known.name) return known.column;
  return std::nullopt;
}

inline const char* exportColumnName(ExportColumn column) {
  for (const ExportColumnName& known : kExportColumnNames)
    if (column == known.column) return known.name;
  return "";
}

// The shortest text that reads back as `value`, whatever the global locale.
inline std::string numberText(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// UTF-8; text that is not Unicode is written with U+FFFD in its place.
inline std::string itemField(const ItemStruct& item, ExportColumn column) {
  switch (column) {
    case ExportColumn::kId:
      return std::to_string(item.id);
    case ExportColumn::kCode:
      return Text::WideToUtf8Lossy(item.code);
    case ExportColumn::kDescription:
      return Text::WideToUtf8Lossy(item.description);
    case ExportColumn::kQuantity:
      return numberText(item.quantity);
    case ExportColumn::kUnitRate:
      return numberText(item.unit_rate);
    case ExportColumn::kCost:
      return numberText(item.cost);
  }
  return {};
}

}  // namespace Norvane::Estimating

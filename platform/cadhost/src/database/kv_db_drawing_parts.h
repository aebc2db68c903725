// The parts every drawing holds — the nine tables, their standard records,
// the model and paper space blocks with their layouts, the standard
// dictionaries — as the default drawing builds them and as a drawing read
// from a file that lacks some of them gets them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_internal.h"

struct KvDbTableKind {
  std::string_view name;  // the table's name in a drawing file
  KvRxClass* (*tableClass)();
  KvDbObjectId KvDbDatabaseData::*member;
};

// In the order drawing files keep them.
inline constexpr KvDbTableKind kKvDbTableKinds[] = {
    {"VPORT", &KvDbViewportTable::desc, &KvDbDatabaseData::viewportTable},
    {"LTYPE", &KvDbLinetypeTable::desc, &KvDbDatabaseData::linetypeTable},
    {"LAYER", &KvDbLayerTable::desc, &KvDbDatabaseData::layerTable},
    {"STYLE", &KvDbTextStyleTable::desc, &KvDbDatabaseData::textStyleTable},
    {"VIEW", &KvDbViewTable::desc, &KvDbDatabaseData::viewTable},
    {"UCS", &KvDbUCSTable::desc, &KvDbDatabaseData::ucsTable},
    {"APPID", &KvDbRegAppTable::desc, &KvDbDatabaseData::regAppTable},
    {"DIMSTYLE", &KvDbDimStyleTable::desc, &KvDbDatabaseData::dimStyleTable},
    {"BLOCK_RECORD", &KvDbBlockTable::desc, &KvDbDatabaseData::blockTable},
};

// A new record of a table's record class with the settings a drawing's own
// records start with (a layer white, a text style on the "txt" font).
std::unique_ptr<KvDbSymbolTableRecord> kvdbNewTableRecord(const KvRxClass* recordClass);

// A part a drawing lacked and got: its kind ("table", "layer", "block",
// "dictionary", "layout" ...) and its name.
struct KvDbAddedPart {
  std::string kind;
  std::string name;
};

// Adds to a drawing read from a file, whose handles are all given, the
// parts it lacks, with their defaults, and notes each in `added`; a layout
// that lost its block is given the layout block that lacks one, or else
// dropped, each noted in `mended`. Parts the drawing holds in a form the
// host cannot use are left as they are.
void kvdbCompleteDrawing(KvDbDatabase& database, std::vector<KvDbAddedPart>& added,
                         std::vector<std::string>& mended);

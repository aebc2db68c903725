// Reading a drawing file, ASCII or binary DXF, into a database: the sections
// in the format's order, every object under the handle the file gives it,
// tables, blocks and dictionaries in file order, and a structure check at
// the end.
#pragma once

#include <string>
#include <string_view>

#include "cadhost/kv_db_database.h"
#include "dxf/dxf_group_reader.h"

// Reads the bytes of a drawing file into a database that holds nothing.
// eOk, with `message` holding notes for the reader (a code page this host
// does not know, read as ANSI_1252), or the failure's status with the
// reason ("line 1234: ..."); a failed read leaves the database empty.
// `passed`, when given, is told of the bytes the reader has left behind.
Kv::ErrorStatus kvdbReadDxfBytes(KvDbDatabase& database, std::string_view bytes, std::string& message,
                                 const DxfLimits& limits = DxfLimits(), DxfPassedBytes* passed = nullptr);

// The same for groups from a source other than a file's bytes; `message`
// names places by the line each group would have in an ASCII file.
Kv::ErrorStatus kvdbReadDxfGroups(KvDbDatabase& database, DxfGroupSource& source, std::string& message,
                                  const DxfLimits& limits = DxfLimits());

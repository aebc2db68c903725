// Reading a drawing file by its content: DXF (ASCII or binary) through the
// DXF drawing reader, a binary drawing through its container.
#pragma once

#include <string>
#include <string_view>

#include "cadhost/kv_db_database.h"

class DxfPassedBytes;

// Reads the bytes of a drawing file into a database that holds nothing.
// eOk with notes in `message`, or the failure's status with the reason; a
// binary drawing of a release outside R13 to 2000 is refused naming its
// release ("AC1018 (2004) drawings are not read yet"). `passed`, when
// given, is told of the bytes of a DXF file the reader has left behind.
Kv::ErrorStatus kvdbReadDrawingBytes(KvDbDatabase& database, std::string_view bytes, std::string& message,
                                     DxfPassedBytes* passed = nullptr);

// Reads a binary drawing by handing its decoded objects, as the groups of
// its DXF form, to the DXF drawing reader, so both forms are built and
// mended by one set of rules.
Kv::ErrorStatus dwgReadBinaryDrawing(KvDbDatabase& database, std::string_view bytes, std::string& message);

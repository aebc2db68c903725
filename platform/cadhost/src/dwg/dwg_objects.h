// Turns one object record of a binary drawing into the groups the same
// object has in a DXF file, so that the DXF drawing reader builds it with
// its own rules. One decoder per object kind; the kinds the host does not
// model are left to the caller (kept as they are, or passed over).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dwg/dwg_bit_reader.h"
#include "dwg/dwg_groups.h"
#include "dwg/dwg_object_decoder.h"

// Where one record's parts lie. Positions are bits from the record's type.
struct DwgRecordBits {
  DwgBitReader record;                 // the record from its type on
  std::uint64_t afterExtendedData = 0;
  std::uint64_t dataBits = 0;          // where its handles start (2000; earlier releases state it later)
  std::uint64_t handle = 0;
  int type = 0;
  std::string_view className;          // the DXF name of the record's class, for types from 500
};

enum class DwgDecodeResult {
  kDecoded,
  kNotModelled,  // no decoder for the kind; `out` is left empty
  kDamaged,      // the record does not read as its kind says; `out` is left empty
};

// Decodes the record. Groups are appended to `out` only when the record
// decodes whole; `note` says why when it does not.
DwgDecodeResult dwgDecodeObject(const DwgRecordBits& bits, const DwgNameLookup& names,
                                std::vector<DxfOwnedGroup>& out, DwgObjectFacts& facts, std::string& note);

// The DXF name of a kind by its record type (or its class's name), for
// notes; empty for a type no decoder knows.
std::string_view dwgKindName(int type, std::string_view className);

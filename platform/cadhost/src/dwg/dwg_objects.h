// Turns one object record of a binary drawing into the groups the same
// object has in a DXF file, so that the DXF drawing reader builds it with
// its own rules. One decoder per object kind; the kinds the host does not
// model are left to the caller (kept as they are, or passed over).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dwg/dwg_file.h"
#include "dwg/dwg_groups.h"
#include "dwg/dwg_object_decoder.h"

enum class DwgDecodeResult {
  kDecoded,
  kNotModelled,  // no decoder for the kind; `out` is left as it was
  kDamaged,      // the record does not read as its kind says; `out` is left as it was
};

// Decodes the record, whose common part `file` has read. Groups are
// appended to `out` only when the record decodes whole; `note` says why
// when it does not. `facts` gets what the record says of its place.
DwgDecodeResult dwgObjectToGroups(const DwgObjectRecord& record, const DwgFile& file, const DwgNameLookup& names,
                                  std::vector<DxfOwnedGroup>& out, DwgObjectFacts& facts, std::string& note);

// The same for a record whose class (for types from 500) has the DXF name
// `className`.
DwgDecodeResult dwgDecodeRecord(const DwgObjectRecord& record, std::string_view className, const DwgNameLookup& names,
                                std::vector<DxfOwnedGroup>& out, DwgObjectFacts& facts, std::string& note);

// The kind's name by its record type (or its class's DXF name, for types
// from 500); empty for a kind no decoder knows.
std::string_view dwgKindName(int type, std::string_view className);

// The names and block data entities refer to, looked up in the file's own
// records (a table record's name is the first value of its data) and kept
// once found. One reader's: not for use from several threads at once.
class DwgFileNames : public DwgNameLookup {
 public:
  explicit DwgFileNames(const DwgFile& file) : file_(file) {}
  std::string recordName(std::uint64_t handle) const override;
  std::uint64_t modelSpaceHandle() const override { return file_.header().modelSpaceBlock; }
  std::uint64_t paperSpaceHandle() const override { return file_.header().paperSpaceBlock; }
  DwgBlockDefinition blockDefinition(std::uint64_t blockRecordHandle) const override;

 private:
  const DwgFile& file_;
  mutable std::map<std::uint64_t, std::string> names_;
};

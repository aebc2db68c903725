// The modeller's save data as drawing files hold it, for the solids,
// regions, bodies and surfaces.
//
// Releases up to 2010 keep the text form in the entity's own groups: each
// line of the stream is one group 1, continued in groups 3 past 255
// characters, every character from '!' to '~' replaced by its mirror in
// that range (159 minus its code), every other character as it is. The
// group layer has already undone the caret escapes ("^ " for a caret) by
// the time the values get here, and adds them again on writing.
//
// Releases from 2013 keep the binary form in the drawing's data-storage
// section (ACDSDATA), after OBJECTS: a schema part, then one record per
// entity that names it by handle (320) and holds the stream's size (94)
// and its bytes in chunks of hexadecimal (310).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"

class DxfGroupWriter;

namespace dxfmodeler {

inline constexpr int kLineGroup = 1;          // a line of the text form
inline constexpr int kContinuationGroup = 3;  // the rest of a line past kLineCut characters
inline constexpr std::size_t kLineCut = 255;

// The file message's line for an entity whose data gave no body.
std::string noBodyNote(const KvString& recordName, KvDbHandle handle, std::string_view reason);

// The substitution hides and shows alike: applied twice, it gives the text back.
std::u16string substituted(std::u16string_view text);

// The text stream of an entity's line groups as read (each group 1 starts a
// line, each group 3 continues it): shown, and joined with '\n'.
class TextStreamBuilder {
 public:
  void add(int code, const KvString& value);
  bool empty() const { return !started_; }
  std::vector<std::uint8_t> take();

 private:
  bool started_ = false;
  std::u16string stream_;
};

// The groups 1 and 3 that hold a text stream, hidden: one line per group 1,
// cut into groups 3 past kLineCut characters. The stream's bytes are taken
// as UTF-8 (the form itself is ASCII).
std::vector<KvResBuf> textStreamGroups(const std::vector<std::uint8_t>& stream);

// ---- The data-storage section

inline constexpr std::string_view kSectionName = "ACDSDATA";

// The stream one record of the section holds for an entity.
struct StoredStream {
  KvDbHandle handle;
  std::vector<std::uint8_t> bytes;
};

// What one ACDSRECORD holds, its items as read (after the record name).
// False for a record that holds no modeller stream (one of another schema,
// or one that names no entity). A stream whose declared size (94) differs
// from the bytes its chunks hold is taken as far as both go, with `problem`
// saying so; otherwise `problem` is left empty.
bool storedStreamOf(const std::vector<KvResBuf>& items, StoredStream& stream, std::string& problem);

// Writes the whole section: the schema part as the format gives it, then a
// record per stream, in the order given.
void writeSection(DxfGroupWriter& writer, const std::vector<StoredStream>& streams);

}  // namespace dxfmodeler

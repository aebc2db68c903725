// The records of a save stream, read from either form into one model, and
// written back to either form from it. The geometry readers and writers
// work on this model only and never see which form a stream had.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KvModeler::SaveFile {

// One value of a record. The text form gives a value's kind by its
// spelling only ("1" may be an integer or a real; "forward" a logical or an
// enumeration), the binary form by its tag: `Fields` reads both alike.
struct Value {
  enum class Kind {
    kInteger,
    kReal,
    kPointer,  // index of a record; -1 for none
    kText,     // a string ("@7 unknown" in the text form)
    kWord,     // a bare word of the text form: a logical, an enumeration, a subtype name
    kTrue,     // the binary form's logicals
    kFalse,
    kEnum,      // the binary form's enumeration value (in `integer`)
    kPosition,  // the binary form's tagged triples (in `real`)
    kVector,
    kOpen,   // "{" of a subtype
    kClose,  // "}"
  };
  Kind kind = Kind::kInteger;
  std::int64_t integer = 0;  // kInteger, kPointer, kEnum
  double real[3] = {};       // kReal (real[0]), kPosition, kVector
  std::string text;          // kText, kWord
};

struct Record {
  std::string type;             // the full type name, subtypes joined by '-': "cone-surface"
  std::int32_t attribute = -1;  // the common entity header's attribute pointer
  // The rest of the common entity header, from version 700 on (see
  // `headerLayout`): the entity's integer id and a second pointer, -1 in
  // what we write.
  std::int64_t id = -1;
  std::int32_t link = -1;
  std::vector<Value> values;  // after the common entity header, up to the terminator
};

// What the common entity header holds after the attribute pointer. Streams
// before version 700 carry the attribute pointer alone; from 700 on every
// record carries an integer id and a second pointer, except the asmheader
// record of the newer versions and the transform record, which carry the
// id only.
struct HeaderLayout {
  bool id = false;
  bool link = false;
};
inline HeaderLayout headerLayout(std::int32_t version, std::string_view type) {
  if (version < 700) return {};
  return {.id = true, .link = type != "asmheader" && type != "transform"};
}

struct Document {
  std::int32_t version = 0;  // the format version: 700, 21800 ...
  // The header's record count as the stream gave it (0 when its writer left
  // it out); never trusted for sizing.
  std::int32_t recordCount = 0;
  std::int32_t bodyCount = 0;
  std::int32_t flags = 0;
  std::string product;
  std::string kernelVersion;
  std::string date;
  double millimetresPerUnit = 1.0;
  double resabs = 1e-6;
  double resnor = 1e-10;
  std::vector<Record> records;  // a pointer value is an index into these
};

// Parse a whole stream of each form; false, with the reason (naming the
// record and what was wrong), for a stream that is not whole. Bounded by
// the bytes given.
bool parseText(std::string_view text, Document& document, std::string& reason);
bool parseBinary(const std::vector<std::uint8_t>& bytes, Document& document, std::string& reason);
// Write a document in each form, with the common entity header the
// document's version has.
std::string writeText(const Document& document);
std::vector<std::uint8_t> writeBinary(const Document& document);

// Reads the values of one record in order, whichever form it came from.
// Every getter answers false, consuming nothing, when the next value is not
// of its kind or the record has ended; the readers then fail the record.
class Fields {
 public:
  explicit Fields(const Record& record) : record_(record) {}
  bool atEnd() const { return next_ == record_.values.size(); }
  bool real(double& value);           // an integer or a real
  bool integer(std::int64_t& value);  // an integer (or a real that is a whole number)
  bool pointer(std::int32_t& index);  // a pointer, -1 for none
  bool position(double (&point)[3]);  // a tagged position or three reals
  bool vector(double (&vector)[3]);   // a tagged vector or three reals
  // A logical: the text form's words (`falseWord` or `trueWord`), the
  // binary form's tags.
  bool logical(std::string_view falseWord, std::string_view trueWord, bool& value);
  // An enumeration: the text form's word, looked up in `words` (its index
  // is the value), or the binary form's value.
  bool enumeration(const std::vector<std::string_view>& words, std::int64_t& value);
  bool word(std::string& text);  // a bare word or a text
  bool text(std::string& text);  // a text or a bare word
  bool open();                   // "{"
  bool close();                  // "}"
  // Passes over one value, or a whole "{ ... }" with what nests in it.
  bool skip();

 private:
  const Record& record_;
  std::size_t next_ = 0;
};

}  // namespace KvModeler::SaveFile

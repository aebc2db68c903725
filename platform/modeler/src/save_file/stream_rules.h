// What both forms share beyond the record model: where a stream's records
// end, how deep subtypes may nest, and the check that every pointer names
// a record. Private to the two form readers and writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/kv_krn_save_file.h"
#include "save_file/save_records.h"

namespace KvModeler::SaveFile {

// Subtypes nest in real streams a few levels deep; far more is damage.
inline constexpr std::size_t kMaxNesting = 64;

// Follows the subtypes a record's values open and close, so both forms
// check their nesting alike.
class SubtypeNesting {
 public:
  // False, with the reason, for a subtype nested deeper than kMaxNesting
  // or an end that closes no subtype.
  bool take(const Value& value, std::string& why);
  // Whether a subtype is still open.
  bool open() const { return depth_ != 0; }

 private:
  std::size_t depth_ = 0;
};

// Whether a record of the type ends the records of the body: the end-of-data
// marker, or the marker that opens the history section kept after them.
bool endsRecords(std::string_view type);

// The end-of-data marker each form writes.
std::string endMarker(Form form);

// Every pointer of the document (header and values) names a record or is
// -1; otherwise false with the record and the pointer.
bool checkPointers(const Document& document, std::string& reason);

// Whether the bytes open with the binary form's signature.
bool hasBinarySignature(const std::vector<std::uint8_t>& bytes);

// Values spelled as the text form spells them, with no terminator: what
// the binary form's literal strings hold. `name` names the record in the
// reason.
bool parseTextValues(std::string_view text, const std::string& name, std::vector<Value>& values, std::string& reason);

// "record 5 (coedge)": how a message names a record.
std::string recordName(std::size_t index, std::string_view type);

}  // namespace KvModeler::SaveFile

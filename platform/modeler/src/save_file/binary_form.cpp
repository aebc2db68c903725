// The binary form: a signature, the header's integers, strings and reals,
// then records of tagged values, little-endian. Every value carries its
// tag, so kinds are exact here; the text form's bare words come back as
// logicals, enumerations or identifiers (see `kWordTags`).
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "save_file/save_records.h"
#include "save_file/stream_rules.h"

namespace KvModeler::SaveFile {
namespace {

static_assert(std::endian::native == std::endian::little, "the binary form is read and written little-endian");

enum Tag : std::uint8_t {
  kTagChar = 2,
  kTagShort = 3,
  kTagInt = 4,
  kTagFloat = 5,
  kTagDouble = 6,
  kTagString1 = 7,  // string with a 1-byte length
  kTagString2 = 8,  // 2-byte length
  kTagString4 = 9,  // 4-byte length
  kTagTrue = 10,
  kTagFalse = 11,
  kTagPointer = 12,
  kTagIdentifier = 13,      // a type name's last part, or an identifier among the values
  kTagIdentifierPart = 14,  // a part before it, to be joined with '-'
  kTagOpen = 15,
  kTagClose = 16,
  kTagTerminator = 17,
  kTagLiteral = 18,  // a 4-byte length, then values spelled as the text form spells them
  kTagPosition = 19,
  kTagVector = 20,
  kTagEnum = 21,
  kTagInt64 = 22,
};

// The signature as the format writes it; streams are told by the part
// after its first five bytes, which writers vary.
constexpr std::uint8_t kSignatureLead[] = {0x41, 0x43, 0x49, 0x53, 0x20};
constexpr std::string_view kSignatureMark = "BinaryFile";
constexpr std::size_t kSignatureSize = sizeof kSignatureLead + kSignatureMark.size();

// The text form's words that the binary form keeps as logicals or
// enumerations. A word not here travels as an identifier.
struct WordTag {
  std::string_view word;
  Value::Kind kind;
  std::int64_t value;
};
constexpr WordTag kWordTags[] = {
    {"forward", Value::Kind::kFalse, 0},  {"reversed", Value::Kind::kTrue, 1},    {"reverse", Value::Kind::kTrue, 1},
    {"single", Value::Kind::kFalse, 0},   {"double", Value::Kind::kTrue, 1},      {"out", Value::Kind::kFalse, 0},
    {"in", Value::Kind::kTrue, 1},        {"forward_v", Value::Kind::kFalse, 0},  {"reverse_v", Value::Kind::kTrue, 1},
    {"I", Value::Kind::kFalse, 0},        {"F", Value::Kind::kTrue, 1},           {"no_rotate", Value::Kind::kFalse, 0},
    {"rotate", Value::Kind::kTrue, 1},    {"no_reflect", Value::Kind::kFalse, 0}, {"reflect", Value::Kind::kTrue, 1},
    {"no_shear", Value::Kind::kFalse, 0}, {"shear", Value::Kind::kTrue, 1},       {"open", Value::Kind::kEnum, 0},
    {"closed", Value::Kind::kEnum, 1},    {"periodic", Value::Kind::kEnum, 2},
};

class ByteReader {
 public:
  explicit ByteReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - at_; }
  bool atEnd() const { return at_ == bytes_.size(); }

  template <typename T>
  bool number(T& value) {
    if (remaining() < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }

  bool text(std::uint64_t length, std::string& out) {
    if (length > remaining()) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    return true;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

class BinaryParser {
 public:
  BinaryParser(const std::vector<std::uint8_t>& bytes, Document& document, std::string& reason)
      : bytes_(bytes), reader_(bytes), document_(document), reason_(reason) {}

  bool parse() {
    document_ = Document{};
    if (!header()) return false;
    while (!reader_.atEnd()) {
      const std::string name = recordName(document_.records.size(), "?");
      std::uint8_t tag = 0;
      reader_.number(tag);
      std::string type;
      if (!identifier(tag, type)) {
        return fail(name + ": " +
                    (reason_.empty() ? "tag " + std::to_string(tag) + " where a record type belongs" : reason_));
      }
      if (endsRecords(type)) break;
      if (!record(std::move(type))) return false;
    }
    return checkPointers(document_, reason_);
  }

 private:
  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  bool header() {
    if (!hasBinarySignature(bytes_)) return fail("header: the stream does not start with the binary form's signature");
    std::string signature;
    reader_.text(kSignatureSize, signature);
    for (std::int32_t* count : {&document_.version, &document_.recordCount, &document_.bodyCount, &document_.flags}) {
      if (!reader_.number(*count)) return fail("header: the stream ends inside the header's integers");
    }
    for (std::string* text : {&document_.product, &document_.kernelVersion, &document_.date}) {
      std::uint8_t tag = 0;
      if (!reader_.number(tag) || !string(tag, *text)) {
        return fail(reason_.empty() ? "header: a string is missing or runs past the end" : "header: " + reason_);
      }
    }
    for (double* real : {&document_.millimetresPerUnit, &document_.resabs, &document_.resnor}) {
      std::uint8_t tag = 0;
      if (!reader_.number(tag) || tag != kTagDouble || !reader_.number(*real)) {
        return fail("header: a real is missing or runs past the end");
      }
    }
    return true;
  }

  // A string of one of the three length tags; false (reason set for a
  // length past the end) otherwise.
  bool string(std::uint8_t tag, std::string& out) {
    std::uint64_t length = 0;
    if (tag == kTagString1) {
      std::uint8_t size = 0;
      if (!reader_.number(size)) return false;
      length = size;
    } else if (tag == kTagString2) {
      std::uint16_t size = 0;
      if (!reader_.number(size)) return false;
      length = size;
    } else if (tag == kTagString4) {
      std::uint32_t size = 0;
      if (!reader_.number(size)) return false;
      length = size;
    } else {
      return false;
    }
    if (reader_.text(length, out)) return true;
    reason_ = "a string of " + std::to_string(length) + " bytes runs past the end of the stream";
    return false;
  }

  // An identifier: parts tagged as such, the last with its own tag, joined
  // with '-'. `tag` is the one already read.
  bool identifier(std::uint8_t tag, std::string& out) {
    while (true) {
      if (tag != kTagIdentifier && tag != kTagIdentifierPart) return false;
      std::uint8_t length = 0;
      std::string part;
      if (!reader_.number(length) || !reader_.text(length, part)) {
        reason_ = "an identifier runs past the end of the stream";
        return false;
      }
      if (!out.empty()) out += '-';
      out += part;
      if (tag == kTagIdentifier) return true;
      if (!reader_.number(tag)) {
        reason_ = "the stream ends inside an identifier";
        return false;
      }
    }
  }

  bool record(std::string type) {
    const std::string name = recordName(document_.records.size(), type);
    Record record;
    record.type = std::move(type);
    const HeaderLayout layout = headerLayout(document_.version, record.type);
    Value value;
    std::uint8_t tag = 0;
    if (!reader_.number(tag) || tag != kTagPointer || !reader_.number(record.attribute)) {
      return fail(name + ": the attribute pointer is missing");
    }
    if (layout.id) {
      if (!reader_.number(tag) || !this->value(tag, value) || value.kind != Value::Kind::kInteger) {
        return fail(name + ": the entity id is missing");
      }
      record.id = value.integer;
    }
    if (layout.link && (!reader_.number(tag) || tag != kTagPointer || !reader_.number(record.link))) {
      return fail(name + ": the header's second pointer is missing");
    }
    SubtypeNesting nesting;
    while (true) {
      if (!reader_.number(tag)) return fail(name + ": the stream ends before the record's terminator");
      if (tag == kTagTerminator) break;
      if (tag == kTagLiteral) {
        if (!literal(name, record.values)) return false;
        continue;
      }
      if (!this->value(tag, value)) {
        if (!reason_.empty()) return fail(name + ": " + reason_);
        return fail(name +
                    (reader_.atEnd() ? ": the stream ends inside a value" : ": unknown tag " + std::to_string(tag)));
      }
      if (std::string why; !nesting.take(value, why)) return fail(name + ": " + why);
      record.values.push_back(std::move(value));
    }
    if (nesting.open()) return fail(name + ": the record ends inside an open subtype");
    document_.records.push_back(std::move(record));
    return true;
  }

  // Some writers keep a record's values as one text in the text form's
  // spelling; read them as if they were tagged, so readers see one model.
  bool literal(const std::string& name, std::vector<Value>& values) {
    std::uint32_t length = 0;
    std::string text;
    if (!reader_.number(length) || !reader_.text(length, text)) {
      return fail(name + ": a literal of " + std::to_string(length) + " bytes runs past the end of the stream");
    }
    std::string reason;
    if (!parseTextValues(text, name, values, reason)) return fail(reason);
    return true;
  }

  template <typename T>
  bool integer(Value& value) {
    T number{};
    if (!reader_.number(number)) return false;
    value.kind = Value::Kind::kInteger;
    value.integer = number;
    return true;
  }

  bool triple(Value::Kind kind, Value& value) {
    value.kind = kind;
    for (double& real : value.real) {
      if (!reader_.number(real)) return false;
    }
    return true;
  }

  // The value of the tag already read; false for an unknown tag or one cut short.
  bool value(std::uint8_t tag, Value& value) {
    value = Value{};
    switch (tag) {
      case kTagChar:
        return integer<std::int8_t>(value);
      case kTagShort:
        return integer<std::int16_t>(value);
      case kTagInt:
        return integer<std::int32_t>(value);
      case kTagInt64:
        return integer<std::int64_t>(value);
      case kTagFloat: {
        float real = 0;
        if (!reader_.number(real)) return false;
        value.kind = Value::Kind::kReal;
        value.real[0] = real;
        return true;
      }
      case kTagDouble:
        value.kind = Value::Kind::kReal;
        return reader_.number(value.real[0]);
      case kTagString1:
      case kTagString2:
      case kTagString4:
        value.kind = Value::Kind::kText;
        return string(tag, value.text);
      case kTagTrue:
      case kTagFalse:
        value.kind = tag == kTagTrue ? Value::Kind::kTrue : Value::Kind::kFalse;
        return true;
      case kTagPointer: {
        std::int32_t index = 0;
        if (!reader_.number(index)) return false;
        value.kind = Value::Kind::kPointer;
        value.integer = index;
        return true;
      }
      case kTagIdentifier:
      case kTagIdentifierPart:
        value.kind = Value::Kind::kWord;
        return identifier(tag, value.text);
      case kTagOpen:
        value.kind = Value::Kind::kOpen;
        return true;
      case kTagClose:
        value.kind = Value::Kind::kClose;
        return true;
      case kTagPosition:
        return triple(Value::Kind::kPosition, value);
      case kTagVector:
        return triple(Value::Kind::kVector, value);
      case kTagEnum: {
        std::int32_t number = 0;
        if (!reader_.number(number)) return false;
        value.kind = Value::Kind::kEnum;
        value.integer = number;
        return true;
      }
      default:
        return false;
    }
  }

  const std::vector<std::uint8_t>& bytes_;
  ByteReader reader_;
  Document& document_;
  std::string& reason_;
};

class ByteWriter {
 public:
  std::vector<std::uint8_t> bytes;

  template <typename T>
  void number(T value) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(T));
  }
  void tag(Tag tag) { bytes.push_back(tag); }
  void raw(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

  void string(std::string_view text) {
    if (text.size() <= std::numeric_limits<std::uint8_t>::max()) {
      tag(kTagString1);
      number(static_cast<std::uint8_t>(text.size()));
    } else if (text.size() <= std::numeric_limits<std::uint16_t>::max()) {
      tag(kTagString2);
      number(static_cast<std::uint16_t>(text.size()));
    } else {
      tag(kTagString4);
      number(static_cast<std::uint32_t>(text.size()));
    }
    raw(text);
  }

  // The parts of a '-'-joined name, each under 256 bytes as the form allows.
  void identifier(std::string_view name) {
    while (true) {
      const std::size_t dash = name.find('-');
      const std::string_view part =
          name.substr(0, std::min<std::size_t>(dash, std::numeric_limits<std::uint8_t>::max()));
      tag(dash == std::string_view::npos ? kTagIdentifier : kTagIdentifierPart);
      number(static_cast<std::uint8_t>(part.size()));
      raw(part);
      if (dash == std::string_view::npos) return;
      name.remove_prefix(dash + 1);
    }
  }

  void integer(std::int64_t value) {
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
      tag(kTagInt);
      number(static_cast<std::int32_t>(value));
      return;
    }
    tag(kTagInt64);
    number(value);
  }

  void pointer(std::int64_t index) {
    tag(kTagPointer);
    number(static_cast<std::int32_t>(index));
  }

  void word(const std::string& text) {
    const auto* known = std::find_if(std::begin(kWordTags), std::end(kWordTags),
                                     [&](const WordTag& entry) { return entry.word == text; });
    if (known == std::end(kWordTags)) {
      identifier(text);
      return;
    }
    if (known->kind == Value::Kind::kEnum) {
      tag(kTagEnum);
      number(static_cast<std::int32_t>(known->value));
      return;
    }
    tag(known->kind == Value::Kind::kTrue ? kTagTrue : kTagFalse);
  }

  void value(const Value& value) {
    using Kind = Value::Kind;
    switch (value.kind) {
      case Kind::kInteger:
        integer(value.integer);
        return;
      case Kind::kReal:
        tag(kTagDouble);
        number(value.real[0]);
        return;
      case Kind::kPointer:
        pointer(value.integer);
        return;
      case Kind::kText:
        string(value.text);
        return;
      case Kind::kWord:
        word(value.text);
        return;
      case Kind::kTrue:
        tag(kTagTrue);
        return;
      case Kind::kFalse:
        tag(kTagFalse);
        return;
      case Kind::kEnum:
        tag(kTagEnum);
        number(static_cast<std::int32_t>(value.integer));
        return;
      case Kind::kPosition:
      case Kind::kVector:
        tag(value.kind == Kind::kPosition ? kTagPosition : kTagVector);
        for (double real : value.real) number(real);
        return;
      case Kind::kOpen:
        tag(kTagOpen);
        return;
      case Kind::kClose:
        tag(kTagClose);
        return;
    }
  }
};

}  // namespace

bool hasBinarySignature(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kSignatureSize &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kSignatureSize).find(kSignatureMark) !=
             std::string_view::npos;
}

bool parseBinary(const std::vector<std::uint8_t>& bytes, Document& document, std::string& reason) {
  return BinaryParser(bytes, document, reason).parse();
}

std::vector<std::uint8_t> writeBinary(const Document& document) {
  ByteWriter out;
  out.bytes.assign(std::begin(kSignatureLead), std::end(kSignatureLead));
  out.raw(kSignatureMark);
  for (std::int32_t number : {document.version, document.recordCount, document.bodyCount, document.flags}) {
    out.number(number);
  }
  for (const std::string* text : {&document.product, &document.kernelVersion, &document.date}) out.string(*text);
  for (double real : {document.millimetresPerUnit, document.resabs, document.resnor}) {
    out.tag(kTagDouble);
    out.number(real);
  }
  for (const Record& record : document.records) {
    out.identifier(record.type);
    out.pointer(record.attribute);
    const HeaderLayout layout = headerLayout(document.version, record.type);
    if (layout.id) out.integer(record.id);
    if (layout.link) out.pointer(record.link);
    for (const Value& value : record.values) out.value(value);
    out.tag(kTagTerminator);
  }
  out.identifier(endMarker(Form::kBinary));
  return std::move(out.bytes);
}

}  // namespace KvModeler::SaveFile

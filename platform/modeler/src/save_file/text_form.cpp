// The text form: a three-line header, then records of whitespace-separated
// values, each ended by "#". Values carry no tags, so a value's kind comes
// from its spelling; strings are length-prefixed ("@7 unknown") and may hold
// any byte, so they are cut by their length, never by whitespace.
#include <cctype>
#include <charconv>

#include "save_file/save_records.h"
#include "save_file/stream_rules.h"

namespace KvModeler::SaveFile {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole token as an integer; false when anything is left over or it overflows.
template <typename Int>
bool wholeInteger(std::string_view token, Int& value) {
  if (token.empty()) return false;
  const char* first = token.data();
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size();
}

// A whole token as a real, spelled as a number (so "inf" and "nan", which
// the text form never writes, stay words).
bool wholeReal(std::string_view token, double& value) {
  std::size_t lead = token.starts_with('-') || token.starts_with('+') ? 1 : 0;
  if (lead >= token.size() || !(isDigit(token[lead]) || token[lead] == '.')) return false;
  const char* first = token.data() + (token[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size();
}

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  bool atEnd() {
    skipSpace();
    return at_ == text_.size();
  }

  // The next whitespace-delimited token; empty at the end.
  std::string_view token() {
    skipSpace();
    const std::size_t start = at_;
    while (at_ < text_.size() && !isSpace(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // The `length` bytes after the single space that follows a string's length.
  bool stringBody(std::int64_t length, std::string& out) {
    if (at_ >= text_.size() || !isSpace(text_[at_])) return false;
    ++at_;
    if (length < 0 || static_cast<std::uint64_t>(length) > text_.size() - at_) return false;
    out.assign(text_.substr(at_, static_cast<std::size_t>(length)));
    at_ += static_cast<std::size_t>(length);
    return true;
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

class TextParser {
 public:
  TextParser(std::string_view text, Document& document, std::string& reason)
      : reader_(text), document_(document), reason_(reason) {}

  bool parse() {
    document_ = Document{};
    if (!header()) return false;
    while (!reader_.atEnd()) {
      std::string_view type = reader_.token();
      if (isSequenceNumber(type)) {
        if (reader_.atEnd()) return fail("the text ends after the sequence number " + std::string(type));
        type = reader_.token();
      }
      if (endsRecords(type)) break;
      if (!record(type)) return false;
    }
    return checkPointers(document_, reason_);
  }

  // Values of the text form's spelling with no terminator, to the end of
  // the text: what the binary form's literal strings hold.
  bool valueList(const std::string& name, std::vector<Value>& out) {
    SubtypeNesting nesting;
    while (!reader_.atEnd()) {
      Value value;
      if (!classify(name, reader_.token(), value)) return false;
      if (std::string why; !nesting.take(value, why)) return fail(name + ": " + why);
      out.push_back(std::move(value));
    }
    if (nesting.open()) return fail(name + ": the values end inside an open subtype");
    return true;
  }

 private:
  static bool isSequenceNumber(std::string_view token) {
    std::int64_t number = 0;
    return token.size() > 1 && token[0] == '-' && wholeInteger(token, number);
  }

  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  bool header() {
    std::int32_t* counts[] = {&document_.version, &document_.recordCount, &document_.bodyCount, &document_.flags};
    for (std::int32_t* count : counts) {
      const std::string_view token = reader_.token();
      if (!wholeInteger(token, *count)) return fail("header: \"" + std::string(token) + "\" is not an integer");
    }
    std::string* texts[] = {&document_.product, &document_.kernelVersion, &document_.date};
    // Writers spell the header's strings like the records' ("@5 hello") or,
    // in older streams and some of version 7, by a bare length ("5 hello").
    for (std::string* text : texts) {
      std::string_view token = reader_.token();
      if (token.starts_with('@')) token.remove_prefix(1);
      std::int64_t length = 0;
      if (!wholeInteger(token, length) || !reader_.stringBody(length, *text)) {
        return fail("header: a string's length runs past the end of the text");
      }
    }
    double* reals[] = {&document_.millimetresPerUnit, &document_.resabs, &document_.resnor};
    for (double* real : reals) {
      const std::string_view token = reader_.token();
      if (!wholeReal(token, *real)) return fail("header: \"" + std::string(token) + "\" is not a number");
    }
    return true;
  }

  bool record(std::string_view type) {
    const std::string name = recordName(document_.records.size(), type);
    if (type.empty() || !(std::isalpha(static_cast<unsigned char>(type[0])) || type[0] == '_')) {
      return fail(name + ": \"" + std::string(type) + "\" is not a record type");
    }
    Record record;
    record.type = type;
    const HeaderLayout layout = headerLayout(document_.version, type);
    std::int64_t pointer = 0;
    if (!headerPointer(pointer)) return fail(name + ": the attribute pointer is missing");
    record.attribute = static_cast<std::int32_t>(pointer);
    if (layout.id && !wholeInteger(reader_.token(), record.id)) return fail(name + ": the entity id is missing");
    if (layout.link) {
      if (!headerPointer(pointer)) return fail(name + ": the header's second pointer is missing");
      record.link = static_cast<std::int32_t>(pointer);
    }
    if (!values(name, record)) return false;
    document_.records.push_back(std::move(record));
    return true;
  }

  bool headerPointer(std::int64_t& pointer) {
    const std::string_view token = reader_.token();
    return token.starts_with('$') && pointerValue(token, pointer);
  }

  // Pointers wider than an index are damage; the range check comes after
  // all records are known.
  static bool pointerValue(std::string_view token, std::int64_t& pointer) {
    std::int32_t narrow = 0;
    if (!wholeInteger(token.substr(1), narrow)) return false;
    pointer = narrow;
    return true;
  }

  bool values(const std::string& name, Record& record) {
    SubtypeNesting nesting;
    while (true) {
      if (reader_.atEnd()) return fail(name + ": the text ends before the record's terminator");
      std::string_view token = reader_.token();
      // A terminator written against the last value ("unknown#").
      const bool terminated = token.size() > 1 && token.back() == '#' && !token.starts_with('@');
      if (terminated) token.remove_suffix(1);
      if (token == "#") {
        if (nesting.open()) return fail(name + ": the record ends inside an open subtype");
        return true;
      }
      Value value;
      if (!classify(name, token, value)) return false;
      if (std::string why; !nesting.take(value, why)) return fail(name + ": " + why);
      record.values.push_back(std::move(value));
      if (terminated) {
        if (nesting.open()) return fail(name + ": the record ends inside an open subtype");
        return true;
      }
    }
  }

  bool classify(const std::string& name, std::string_view token, Value& value) {
    using Kind = Value::Kind;
    if (token == "{") {
      value.kind = Kind::kOpen;
      return true;
    }
    if (token == "}") {
      value.kind = Kind::kClose;
      return true;
    }
    if (token.starts_with('$')) {
      value.kind = Kind::kPointer;
      if (!pointerValue(token, value.integer)) return fail(name + ": \"" + std::string(token) + "\" is not a pointer");
      return true;
    }
    if (token.starts_with('@')) {
      value.kind = Kind::kText;
      std::int64_t length = 0;
      if (!wholeInteger(token.substr(1), length)) {
        return fail(name + ": \"" + std::string(token) + "\" is not a string length");
      }
      if (!reader_.stringBody(length, value.text)) {
        return fail(name + ": a string of " + std::to_string(length) + " bytes runs past the end of the text");
      }
      return true;
    }
    if (wholeInteger(token, value.integer)) {
      value.kind = Kind::kInteger;
      return true;
    }
    if (wholeReal(token, value.real[0])) {
      value.kind = Kind::kReal;
      return true;
    }
    value.kind = Kind::kWord;
    value.text = token;
    return true;
  }

  TextReader reader_;
  Document& document_;
  std::string& reason_;
};

void appendReal(std::string& out, double value) {
  char buffer[32];
  // 17 significant digits bring every double back bit for bit.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendString(std::string& out, const std::string& text, bool marked) {
  if (marked) out += '@';
  appendInteger(out, static_cast<std::int64_t>(text.size()));
  out += ' ';
  out += text;
}

void appendPointer(std::string& out, std::int64_t index) {
  out += '$';
  appendInteger(out, index);
}

void appendValue(std::string& out, const Value& value) {
  using Kind = Value::Kind;
  switch (value.kind) {
    case Kind::kInteger:
    case Kind::kEnum:
      appendInteger(out, value.integer);
      return;
    case Kind::kReal:
      appendReal(out, value.real[0]);
      return;
    case Kind::kPointer:
      appendPointer(out, value.integer);
      return;
    case Kind::kText:
      appendString(out, value.text, true);
      return;
    case Kind::kWord:
      out += value.text;
      return;
    // A logical read from the binary form has lost the word its record
    // spells it with; documents are written in the form they were read in,
    // and writeBody makes words, so this only keeps the stream whole.
    case Kind::kTrue:
      out += "true";
      return;
    case Kind::kFalse:
      out += "false";
      return;
    case Kind::kPosition:
    case Kind::kVector:
      for (int i = 0; i < 3; ++i) {
        if (i > 0) out += ' ';
        appendReal(out, value.real[i]);
      }
      return;
    case Kind::kOpen:
      out += '{';
      return;
    case Kind::kClose:
      out += '}';
      return;
  }
}

}  // namespace

bool parseTextValues(std::string_view text, const std::string& name, std::vector<Value>& values, std::string& reason) {
  Document unused;
  return TextParser(text, unused, reason).valueList(name, values);
}

bool parseText(std::string_view text, Document& document, std::string& reason) {
  return TextParser(text, document, reason).parse();
}

std::string writeText(const Document& document) {
  std::string out;
  const std::int32_t header[] = {document.version, document.recordCount, document.bodyCount, document.flags};
  for (std::int32_t number : header) {
    appendInteger(out, number);
    out += ' ';
  }
  out += '\n';
  const bool marked = document.version >= 700;
  for (const std::string* text : {&document.product, &document.kernelVersion, &document.date}) {
    appendString(out, *text, marked);
    out += ' ';
  }
  out += '\n';
  for (double real : {document.millimetresPerUnit, document.resabs, document.resnor}) {
    appendReal(out, real);
    out += ' ';
  }
  out += '\n';
  for (const Record& record : document.records) {
    out += record.type;
    out += ' ';
    appendPointer(out, record.attribute);
    const HeaderLayout layout = headerLayout(document.version, record.type);
    if (layout.id) {
      out += ' ';
      appendInteger(out, record.id);
    }
    if (layout.link) {
      out += ' ';
      appendPointer(out, record.link);
    }
    for (const Value& value : record.values) {
      out += ' ';
      appendValue(out, value);
    }
    out += " #\n";
  }
  out += endMarker(Form::kText);
  out += " \n";
  return out;
}

}  // namespace KvModeler::SaveFile

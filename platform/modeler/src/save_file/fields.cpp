// Reads a record's values alike for both forms: the text form spells a
// value's kind only by its look, the binary form tags it, so each getter
// accepts every spelling its kind may have and consumes nothing otherwise.
#include <cmath>
#include <limits>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {
namespace {

bool isNumber(const Value& value) { return value.kind == Value::Kind::kInteger || value.kind == Value::Kind::kReal; }

double numberOf(const Value& value) {
  return value.kind == Value::Kind::kInteger ? static_cast<double>(value.integer) : value.real[0];
}

bool isWordLike(const Value& value) { return value.kind == Value::Kind::kWord || value.kind == Value::Kind::kText; }

}  // namespace

bool Fields::real(double& value) {
  if (atEnd() || !isNumber(record_.values[next_])) return false;
  value = numberOf(record_.values[next_++]);
  return true;
}

bool Fields::integer(std::int64_t& value) {
  if (atEnd()) return false;
  const Value& next = record_.values[next_];
  if (next.kind == Value::Kind::kInteger) {
    value = next.integer;
    ++next_;
    return true;
  }
  // A writer may spell a count as a real; only a whole one in range stands for it.
  constexpr double kLimit = 9.0e15;
  if (next.kind != Value::Kind::kReal || !std::isfinite(next.real[0]) || std::fabs(next.real[0]) > kLimit ||
      next.real[0] != std::trunc(next.real[0])) {
    return false;
  }
  value = static_cast<std::int64_t>(next.real[0]);
  ++next_;
  return true;
}

bool Fields::pointer(std::int32_t& index) {
  if (atEnd() || record_.values[next_].kind != Value::Kind::kPointer) return false;
  index = static_cast<std::int32_t>(record_.values[next_++].integer);
  return true;
}

namespace {

// A tagged triple of the kind, or three numbers in a row.
bool triple(const std::vector<Value>& values, std::size_t& next, Value::Kind kind, double (&out)[3]) {
  if (next >= values.size()) return false;
  if (values[next].kind == kind) {
    for (int i = 0; i < 3; ++i) out[i] = values[next].real[i];
    ++next;
    return true;
  }
  if (values.size() - next < 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!isNumber(values[next + i])) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) out[i] = numberOf(values[next + i]);
  next += 3;
  return true;
}

}  // namespace

bool Fields::position(double (&point)[3]) { return triple(record_.values, next_, Value::Kind::kPosition, point); }

bool Fields::vector(double (&vector)[3]) { return triple(record_.values, next_, Value::Kind::kVector, vector); }

bool Fields::logical(std::string_view falseWord, std::string_view trueWord, bool& value) {
  if (atEnd()) return false;
  const Value& next = record_.values[next_];
  switch (next.kind) {
    case Value::Kind::kTrue:
    case Value::Kind::kFalse:
      value = next.kind == Value::Kind::kTrue;
      break;
    case Value::Kind::kWord:
      if (next.text == falseWord) {
        value = false;
      } else if (next.text == trueWord) {
        value = true;
      } else {
        return false;
      }
      break;
    default:
      return false;
  }
  ++next_;
  return true;
}

bool Fields::enumeration(const std::vector<std::string_view>& words, std::int64_t& value) {
  if (atEnd()) return false;
  const Value& next = record_.values[next_];
  if (isWordLike(next)) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == next.text) {
        value = static_cast<std::int64_t>(i);
        ++next_;
        return true;
      }
    }
    return false;
  }
  std::int64_t number = 0;
  if (next.kind == Value::Kind::kEnum || next.kind == Value::Kind::kInteger) {
    number = next.integer;
  } else if (next.kind == Value::Kind::kTrue || next.kind == Value::Kind::kFalse) {
    // A two-valued enumeration may travel as a logical in the binary form.
    number = next.kind == Value::Kind::kTrue ? 1 : 0;
  } else {
    return false;
  }
  if (number < 0 || static_cast<std::uint64_t>(number) >= words.size()) return false;
  value = number;
  ++next_;
  return true;
}

bool Fields::word(std::string& text) {
  if (atEnd() || !isWordLike(record_.values[next_])) return false;
  text = record_.values[next_++].text;
  return true;
}

bool Fields::text(std::string& text) { return word(text); }

bool Fields::open() {
  if (atEnd() || record_.values[next_].kind != Value::Kind::kOpen) return false;
  ++next_;
  return true;
}

bool Fields::close() {
  if (atEnd() || record_.values[next_].kind != Value::Kind::kClose) return false;
  ++next_;
  return true;
}

bool Fields::skip() {
  if (atEnd() || record_.values[next_].kind == Value::Kind::kClose) return false;
  if (record_.values[next_].kind != Value::Kind::kOpen) {
    ++next_;
    return true;
  }
  std::size_t depth = 0;
  for (std::size_t at = next_; at < record_.values.size(); ++at) {
    const Value::Kind kind = record_.values[at].kind;
    if (kind == Value::Kind::kOpen) ++depth;
    if (kind == Value::Kind::kClose && --depth == 0) {
      next_ = at + 1;
      return true;
    }
  }
  return false;
}

}  // namespace KvModeler::SaveFile

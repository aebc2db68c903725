// Builds the values of a record in order, for the writers of records.
#pragma once

#include <gp_XYZ.hxx>

#include <cstdint>
#include <string_view>
#include <vector>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {

// Builds a record's values in order.
class RecordValues {
 public:
  explicit RecordValues(Record& record) : values_(record.values) {}

  using Kind = Value::Kind;

  RecordValues& position(const gp_XYZ& xyz) { return add(Kind::kPosition, 0, xyz); }
  RecordValues& vector(const gp_XYZ& xyz) { return add(Kind::kVector, 0, xyz); }
  RecordValues& real(double number) { return add(Kind::kReal, 0, gp_XYZ(number, 0.0, 0.0)); }
  RecordValues& integer(std::int64_t number) { return add(Kind::kInteger, number); }
  RecordValues& pointer(std::int64_t index) { return add(Kind::kPointer, index); }
  RecordValues& text(std::string_view text) { return add(Kind::kText, 0, {}, text); }
  RecordValues& word(std::string_view text) { return add(Kind::kWord, 0, {}, text); }
  RecordValues& open() { return add(Kind::kOpen); }
  RecordValues& close() { return add(Kind::kClose); }
  // An unbounded parameter range: the records take their bounds from the topology.
  RecordValues& unbounded(int count) {
    for (int i = 0; i < count; ++i) word("I");
    return *this;
  }

 private:
  RecordValues& add(Kind kind, std::int64_t integer = 0, const gp_XYZ& reals = {}, std::string_view text = {}) {
    Value& value = values_.emplace_back();
    value.kind = kind;
    value.integer = integer;
    value.real[0] = reals.X();
    value.real[1] = reals.Y();
    value.real[2] = reals.Z();
    value.text = text;
    return *this;
  }

  std::vector<Value>& values_;
};

}  // namespace KvModeler::SaveFile

// Builds the values of a record in order, for the writers of records.
#pragma once

#include <gp_XYZ.hxx>

#include <string_view>
#include <vector>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {

// Builds a record's values in order.
class RecordValues {
 public:
  explicit RecordValues(Record& record) : values_(record.values) {}

  RecordValues& position(const gp_XYZ& xyz) { return triple(Value::Kind::kPosition, xyz); }
  RecordValues& vector(const gp_XYZ& xyz) { return triple(Value::Kind::kVector, xyz); }
  RecordValues& real(double number) {
    Value value;
    value.kind = Value::Kind::kReal;
    value.real[0] = number;
    values_.push_back(value);
    return *this;
  }
  RecordValues& integer(std::int64_t number) {
    Value value;
    value.kind = Value::Kind::kInteger;
    value.integer = number;
    values_.push_back(value);
    return *this;
  }
  RecordValues& pointer(std::int64_t index) {
    Value value;
    value.kind = Value::Kind::kPointer;
    value.integer = index;
    values_.push_back(value);
    return *this;
  }
  RecordValues& text(std::string_view text) {
    Value value;
    value.kind = Value::Kind::kText;
    value.text = text;
    values_.push_back(std::move(value));
    return *this;
  }
  RecordValues& word(std::string_view text) {
    Value value;
    value.kind = Value::Kind::kWord;
    value.text = text;
    values_.push_back(std::move(value));
    return *this;
  }
  RecordValues& open() { return mark(Value::Kind::kOpen); }
  RecordValues& close() { return mark(Value::Kind::kClose); }
  // An unbounded parameter range: the records take their bounds from the topology.
  RecordValues& unbounded(int count) {
    for (int i = 0; i < count; ++i) word("I");
    return *this;
  }

 private:
  RecordValues& triple(Value::Kind kind, const gp_XYZ& xyz) {
    Value value;
    value.kind = kind;
    value.real[0] = xyz.X();
    value.real[1] = xyz.Y();
    value.real[2] = xyz.Z();
    values_.push_back(value);
    return *this;
  }
  RecordValues& mark(Value::Kind kind) {
    Value value;
    value.kind = kind;
    values_.push_back(value);
    return *this;
  }

  std::vector<Value>& values_;
};

}  // namespace KvModeler::SaveFile

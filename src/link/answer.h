#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace krv {

// What a command answers, before it is put on the wire: done with nothing
// to report, data (values joined by FS, possibly empty), or refused as a
// whole (field 0) or because of the field with that number.
class Answer {
 public:
  enum class Kind { done, data, refused };

  Answer() : Answer(Kind::done, {}, 0) {}
  static Answer done() { return Answer(Kind::done, {}, 0); }
  static Answer data(std::string values) { return Answer(Kind::data, std::move(values), 0); }
  static Answer refused(int field) { return Answer(Kind::refused, {}, field); }

  Kind kind() const { return kind_; }
  const std::string& values() const { return values_; }
  int refusedField() const { return field_; }
  bool operator==(const Answer&) const = default;

 private:
  Answer(Kind kind, std::string values, int field)
      : kind_(kind), values_(std::move(values)), field_(field) {}
  Kind kind_;
  std::string values_;
  int field_;
};

}  // namespace krv

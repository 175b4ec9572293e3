// A slow, plain second reading of delimited fields, written apart from
// text/field_reader.cc, for the fuzz target and the tests to hold the
// reader against. It works on the data of a file as the channel delivers
// it (everything before the first 1Ah byte) and an index into it.
#ifndef YEARGATE_FUZZ_FIELD_REFERENCE_H_
#define YEARGATE_FUZZ_FIELD_REFERENCE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "fuzz/number_reference.h"

namespace yg::reference {

enum class FieldKind { kText, kSingle, kInt32 };

struct Field {
  std::string text;   // a text field's value
  double number = 0;  // a numeric field's value
  int error = 0;      // 0, 5, 6, 13 or 62
};

inline constexpr size_t kLongestRawField = 32766;

// The value of a text field from its raw text.
inline std::string TextValue(const std::string& raw) {
  size_t i = 0;
  while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\n')) ++i;
  if (i < raw.size() && raw[i] == '"') {
    size_t close = raw.find('"', i + 1);
    return close == std::string::npos ? raw.substr(i + 1) : raw.substr(i + 1, close - i - 1);
  }
  size_t end = raw.size();
  while (end > i && raw[end - 1] == ' ') --end;
  return raw.substr(i, end - i);
}

class FieldData {
 public:
  // The data the channel delivers: the bytes before the first 1Ah.
  explicit FieldData(std::string_view file) : data_(file.substr(0, file.find('\x1A'))) {}

  size_t position() const { return at_; }

  Field Read(FieldKind kind) {
    bool text = kind == FieldKind::kText;
    Field field;
    std::string raw;
    // Spaces before the field; the end of the data here is error 62.
    while (at_ < data_.size() && data_[at_] == ' ') ++at_;
    if (at_ == data_.size()) {
      field.error = 62;
      return field;
    }
    if (text && data_[at_] == '"') {
      // Quoted: only the closing quote ends it.
      raw += '"';
      ++at_;
      while (at_ < data_.size() && data_[at_] != '"') {
        if (data_[at_] != '\0') raw += data_[at_];
        ++at_;
      }
      if (at_ < data_.size()) ++at_;  // the closing quote
      AfterField();
    } else {
      bool after_line_feed = false;
      bool line_ended = false;
      bool comma = false;
      while (at_ < data_.size()) {
        char c = data_[at_++];
        if (c == '\0') continue;  // as if it were not there
        if (c == '\r') {
          if (after_line_feed) {  // dropped with the line feeds before it
            after_line_feed = false;
            continue;
          }
          line_ended = true;
          break;
        }
        if (c == '\n') {
          if (!text) raw += c;
          after_line_feed = true;
          continue;
        }
        after_line_feed = false;
        if (c == ',') {
          comma = true;
          break;
        }
        if (c == ' ' && !text) break;
        raw += c;
      }
      if (line_ended) {
        LineEnd();
      } else if (!comma) {
        AfterField();
      }
    }
    if (raw.size() > kLongestRawField) {
      field.error = 5;
      return field;
    }
    if (text) {
      field.text = TextValue(raw);
      return field;
    }
    Number n = ScanNumber(raw);
    if (n.error != 0) {
      field.error = n.error;
      return field;
    }
    if (kind == FieldKind::kSingle) {
      Single s = NarrowToSingle(n.value);
      field.error = s.error;
      field.number = s.value;
    } else {
      Int32 i = NarrowToInt32(n.value);
      field.error = i.error;
      field.number = i.value;
    }
    return field;
  }

 private:
  // After a quote, a space or the end of the data.
  void AfterField() {
    while (at_ < data_.size() && data_[at_] == ' ') ++at_;
    if (at_ == data_.size()) return;
    if (data_[at_] == ',') {
      ++at_;
    } else if (data_[at_] == '\r') {
      ++at_;
      LineEnd();
    }
  }

  // A line feed right after the carriage return belongs to it.
  void LineEnd() {
    if (at_ < data_.size() && data_[at_] == '\n') ++at_;
  }

  std::string_view data_;
  size_t at_ = 0;
};

}  // namespace yg::reference

#endif  // YEARGATE_FUZZ_FIELD_REFERENCE_H_

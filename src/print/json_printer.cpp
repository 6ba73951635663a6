// json_printer.cpp: the listing as JSON Lines, for scripts.
#include "print/json_printer.h"

#include <algorithm>
#include <cassert>
#include <charconv>

#include "text/preview.h"
#include "text/terminal.h"
#include "text/text.h"
#include "print/text_printer.h"

namespace boxwalk {

namespace {

void append_unicode_escape(std::string& out, char32_t cp) {
  const std::uint8_t units[] = {static_cast<std::uint8_t>(cp >> 8),
                                static_cast<std::uint8_t>(cp & 0xFF)};
  out.append("\\u");
  append_hex(out, units, "");
}

Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Appends `value` in decimal, with its sign.
template <class Integer>
void append_number(std::string& out, Integer value) {
  char digits[21];  // a sign and the 20 digits of 2^64 - 1
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// Whether `digits` is a JSON number literal: -?(0|[1-9][0-9]*)(\.[0-9]+)?
bool json_number_literal(std::string_view digits) {
  std::size_t i = 0;
  if (i < digits.size() && digits[i] == '-') ++i;
  const auto digit = [&](std::size_t at) { return at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; };
  if (!digit(i)) return false;
  if (digits[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == digits.size();
}

// One JSON record being built in the printer's line: `{"record":"kind"` then
// fields, then `}\n`. A nested object is a Record over the same line, begun
// after its key and closed before the next field: no record builds a string of
// its own, and the line keeps its capacity from one record to the next.
class Record {
 public:
  Record(std::string& line, std::string_view kind) : line_(line), first_(false) {
#ifndef NDEBUG
    keys_.emplace_back("record");
#endif
    line_.assign("{\"record\":\"");
    line_.append(kind).push_back('"');
  }
  Record& number(std::string_view name, std::uint64_t value) {
    append_number(key(name), value);
    return *this;
  }
  Record& boolean(std::string_view name, bool value) {
    key(name).append(value ? "true" : "false");
    return *this;
  }
  // A text from the file: the string, and `{name}_hex` with the raw bytes when
  // some of them are not UTF-8, so that nothing is lost.
  Record& text(std::string_view name, Bytes bytes) {
    if (!append_json_string(key(name), bytes)) hex(std::string(name) + "_hex", bytes);
    return *this;
  }
  // A text of the program's own, always UTF-8.
  Record& text(std::string_view name, std::string_view value) {
    return text(name, as_bytes(value));
  }
  Record& hex(std::string_view name, Bytes bytes) {
    append_hex(key(name).append("\""), bytes, "");
    line_.push_back('"');
    return *this;
  }
  Record& type(std::string_view name, const FourCC& type) {
    append_json_type(key(name), type);
    return *this;
  }
  Record& types(std::string_view name, std::span<const FourCC> types) {
    key(name).push_back('[');
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (i > 0) line_.push_back(',');
      append_json_type(line_, types[i]);
    }
    line_.push_back(']');
    return *this;
  }
  Record& path(std::span<const FourCC> path) { return types("path", path); }
  // The facts every box line states.
  Record& box(const BoxRecord& box) {
    type("type", box.type).number("offset", box.offset).number("size", box.size);
    number("header_length", box.header_length).number("depth", box.depth);
    path(box.path);
    if (!box.label.empty()) text("label", box.label);
    if (box.missing > 0) {
      // Where its bytes end, how many it claims past there, and what ends there.
      Record inner = object("cut");
      inner.number("missing", box.missing).number("at", box.offset + box.size - box.missing);
      inner.text("by", std::string_view(box.past_file_end ? "file" : "container"));
      line_.push_back('}');
    }
    return *this;
  }
  // Bytes of the file: where they lie, how many, and what they hold: the whole
  // text when the preview shows them as text, else their first bytes in hex.
  // `length` is the run's length in the file: `run` may hold only the first
  // PREVIEW_LIMIT bytes when they are not text.
  Record& run(std::string_view name, const ByteRun& run, std::uint64_t length) {
    Record inner = object(name);
    inner.number("offset", run.offset).number("length", length);
    if (preview_is_text(run.bytes)) {
      inner.text("text", without_trailing_nuls(run.bytes));  // as the preview does
    } else {
      inner.hex("hex", run.bytes.first(std::min(run.bytes.size(), PREVIEW_LIMIT)));
    }
    line_.push_back('}');
    return *this;
  }
  // An item's first value as the text listing shows it, and with --all every
  // value decoded.
  Record& item_values(const std::optional<DataValue>& data, std::span<const DecodedValue> all) {
    if (data) {
      number("data_type", data->type_indicator).run("value", data->value, data->value.bytes.size());
    }
    if (!all.empty()) values("values", all);
    return *this;
  }
  // Decoded fields as an object: texts and words as strings, numbers as numbers.
  Record& fields(std::string_view name, std::span<const Field> fields) {
    Record inner = object(name);
    for (const Field& field : fields) {
      switch (field.kind) {
        case Field::Kind::text:
        case Field::Kind::word:
          inner.text(field.name, std::string_view(field.text));
          break;
        case Field::Kind::decimal:
          // A number with the digits the text shows; a text that is not one stays a string.
          if (json_number_literal(field.text)) inner.key(field.name).append(field.text);
          else inner.text(field.name, std::string_view(field.text));
          break;
        case Field::Kind::unset: inner.key(field.name).append("null"); break;
        case Field::Kind::number: inner.number(field.name, field.number); break;
        case Field::Kind::signed_number:
          append_number(inner.key(field.name), field.signed_number);
          break;
        case Field::Kind::boolean: inner.boolean(field.name, field.boolean); break;
        case Field::Kind::type: inner.type(field.name, field.types.at(0)); break;
        case Field::Kind::types: inner.types(field.name, field.types); break;
      }
    }
    line_.push_back('}');
    return *this;
  }
  // Decoded values as an array: each value's data type (item values), offset,
  // length, and its fields, or the `preview` of its bytes when it has none.
  Record& values(std::string_view name, std::span<const DecodedValue> values) {
    key(name).push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      const DecodedValue& value = values[i];
      if (i > 0) line_.push_back(',');
      Record inner(line_);
      if (value.type_indicator) inner.number("data_type", *value.type_indicator);
      inner.number("offset", value.offset).number("length", value.length);
      if (value.fields.empty()) inner.preview("preview", value.head);
      else inner.fields("fields", value.fields);
      line_.push_back('}');
    }
    line_.push_back(']');
    return *this;
  }
  // What a text preview of `bytes` shows: {"text": ...} or {"hex": ...}, with
  // "cut": true when there are more than PREVIEW_LIMIT bytes.
  Record& preview(std::string_view name, Bytes bytes) {
    Record inner = object(name);
    const Bytes head = bytes.first(std::min(bytes.size(), PREVIEW_LIMIT));
    if (preview_is_text(bytes)) inner.text("text", without_trailing_nuls(head));
    else inner.hex("hex", head);
    if (bytes.size() > PREVIEW_LIMIT) inner.boolean("cut", true);
    line_.push_back('}');
    return *this;
  }
  void write(ListingLines& out, LineAnchor anchor) {
    line_.append("}\n");
    out.write(line_, anchor);
  }
  // A line of no record of the file's (the file record).
  void write(ListingLines& out) {
    line_.append("}\n");
    out.write(line_);
  }

 private:
  // A nested object, opened where the record stands: the caller closes it with
  // '}' once its fields are written, before this record goes on.
  explicit Record(std::string& line) : line_(line) { line_.push_back('{'); }
  Record object(std::string_view name) {
    key(name);
    return Record(line_);
  }
  std::string& key(std::string_view name) {
#ifndef NDEBUG
    // A reader keeps one of two equal keys and drops the other without a word:
    // no record may hold one twice.
    assert(std::find(keys_.begin(), keys_.end(), name) == keys_.end() && "a record holds a key twice");
    keys_.emplace_back(name);
#endif
    // `,"name":` written in place, the line grown once: a record is mostly keys.
    const std::size_t at = line_.size();
    line_.resize(at + (first_ ? 0 : 1) + name.size() + 3);
    char* out = line_.data() + at;
    if (!first_) *out++ = ',';
    *out++ = '"';
    out = std::copy(name.begin(), name.end(), out);
    *out++ = '"';
    *out = ':';
    first_ = false;
    return line_;
  }

  std::string& line_;
  bool first_ = true;
#ifndef NDEBUG
  std::vector<std::string> keys_;  // of this object
#endif
};

}  // namespace

bool append_json_string(std::string& out, Bytes bytes) {
  bool exact = true;
  out.push_back('"');
  for (std::size_t i = 0; i < bytes.size();) {
    // Printable ASCII other than quote and backslash passes as it is, a run at a time.
    std::size_t plain = i;
    while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F &&
           bytes[plain] != '"' && bytes[plain] != '\\') {
      ++plain;
    }
    if (plain > i) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), plain - i);
      i = plain;
      continue;
    }
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.valid) {
      append_utf8(out, step.cp);
      exact = false;
    } else if (step.cp == '"' || step.cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(step.cp));
    } else if (is_escaped_code_point(step.cp)) {  // as \uXXXX
      append_unicode_escape(out, step.cp);
    } else {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), step.length);
    }
    i += step.length;
  }
  out.push_back('"');
  return exact;
}

void append_json_type(std::string& out, const FourCC& type) {
  if (std::all_of(type.begin(), type.end(), [](std::uint8_t b) { return b < 0x80; })) {
    // ASCII is its own ISO-8859-1 reading, UTF-8 already.
    append_json_string(out, type);
    return;
  }
  std::string latin1;
  for (const std::uint8_t b : type) append_utf8(latin1, b);
  append_json_string(out, as_bytes(latin1));
}

JsonPrinter::JsonPrinter(std::ostream& out) : lines_(out, finding_json) {}

std::string finding_json(const FindingRecord& finding) {
  std::string line;
  Record record(line, "finding");
  record.text("severity", finding.severity).text("rule", finding.rule);
  record.number("offset", finding.offset).number("depth", finding.depth);
  record.text("message", finding.message);
  line.append("}\n");
  return line;
}

// Findings of an earlier file that did not end its listing are not this file's.
void JsonPrinter::file_opened(std::string_view) { lines_.findings({}); }

void JsonPrinter::file_read(std::string_view path, std::uint64_t size) {
  Record(line_, "file").text("path", as_bytes(path)).number("size", size).write(lines_);
}

void JsonPrinter::file_failed(std::string_view path, std::string_view error) {
  Record(line_, "error").text("path", as_bytes(path)).text("error", error).write(lines_);
}

void JsonPrinter::next_file() {}

void JsonPrinter::moov_box(const BoxRecord& box) {
  Record(line_, "box").box(box).write(lines_, {box.offset, box.depth});
}

void JsonPrinter::container(const BoxRecord& box, bool skips_vfh) {
  Record record(line_, "container");
  record.box(box);
  if (skips_vfh) record.boolean("skips_version_flags", true);
  if (box.ignored) record.boolean("ignored", true);
  record.write(lines_, {box.offset, box.depth});
}

void JsonPrinter::leaf(const BoxRecord& box, const ByteRun& payload) {
  // The length of what there is: a box cut short has fewer bytes than its size says.
  Record(line_, "leaf")
      .box(box)
      .run("payload", payload, box.size - box.missing - box.header_length)
      .write(lines_, {box.offset, box.depth});
}

void JsonPrinter::decoded(const BoxRecord& box, std::span<const DecodedValue> values) {
  Record(line_, "decoded").box(box).values("values", values).write(lines_, {box.offset, box.depth});
}

void JsonPrinter::entry(const EntryRecord& entry) {
  Record(line_, "entry")
      .number("index", entry.index)
      .number("offset", entry.offset)
      .number("depth", entry.depth)
      .fields("fields", entry.fields)
      .write(lines_, {entry.offset, entry.depth});
}

void JsonPrinter::item(const ItemRecord& item) {
  Record record(line_, "item");
  record.box(item.box);
  if (item.key_index) {
    // Cut as the text listing cuts it, since every item repeats its key; the
    // whole name is in the key's own record.
    record.number("key_index", *item.key_index);
    record.text("key", item.key_label);
    if (item.key_cut) record.boolean("key_cut", true);
  }
  record.item_values(item.data, item.values);
  record.write(lines_, {item.box.offset, item.box.depth});
}

void JsonPrinter::freeform(const FreeformRecord& item) {
  Record record(line_, "freeform");
  record.box(item.box);
  // mean and name as the text listing shows them: trailing NULs dropped.
  if (item.mean) record.text("mean", without_trailing_nuls(item.mean->bytes));
  if (item.name) record.text("name", without_trailing_nuls(item.name->bytes));
  record.item_values(item.data, item.values);
  record.write(lines_, {item.box.offset, item.box.depth});
}

void JsonPrinter::key(const KeyRecord& key) {
  Record record(line_, "key");
  record.number("index", key.index).type("namespace", key.key_namespace).text("name", key.name.bytes);
  if (!key.label.empty()) record.text("label", key.label);
  record.number("offset", key.offset).number("size", key.size).number("depth", key.depth);
  record.write(lines_, {key.offset, key.depth});
}

void JsonPrinter::xtra_tag(const XtraRecord& tag) {
  Record record(line_, "xtra_tag");
  record.text("name", tag.name.bytes).number("count", tag.count);
  record.number("offset", tag.offset).number("file_offset", tag.file_offset);
  record.number("size", tag.size).number("depth", tag.depth);
  if (tag.value) {
    const XtraValue& value = *tag.value;
    record.number("value_type", value.type);
    record.number("value_offset", value.data.offset).number("value_length", value.data.bytes.size());
    if (value.kind == XtraValue::Kind::text) record.text("text", std::string_view(value.text));
    else if (value.kind == XtraValue::Kind::integer) record.number("integer", value.integer);
    else record.hex("hex", value.hex);
    if (!tag.decoded.empty()) record.fields("fields", tag.decoded);
  }
  record.write(lines_, {tag.file_offset, tag.depth});
}

void JsonPrinter::report(const ReportRecord& report) {
  Record record(line_, "report");
  record.text("report", report_form(report.kind).word);
  record.number("offset", report.offset).number("file_offset", report.file_offset);
  if (report.size) record.number("size", *report.size);
  record.number("depth", report.depth).path(report.path);
  if (report.kind == ReportRecord::Kind::not_mp4) record.text("format", report.format);
  if (report.kind == ReportRecord::Kind::file_cut ||
      report.kind == ReportRecord::Kind::resynchronised) {
    record.type("type", report.type);
  }
  record.write(lines_, {report.file_offset, report.depth});
}

}  // namespace boxwalk

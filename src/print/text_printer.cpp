// text_printer.cpp: the listing as text lines, for people.
#include "print/text_printer.h"

#include <algorithm>

#include "walk/box_types.h"
#include "text/preview.h"
#include "text/text.h"

namespace boxwalk {

void write_line(std::ostream& out, std::string_view line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

void PendingFindings::set(std::span<const FindingRecord> found) {
  pending_.clear();
  for (const FindingRecord& f : found) {
    pending_.push_back({std::string(f.severity), std::string(f.rule), std::string(f.message), f.offset, false});
  }
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
}

void PendingFindings::at(LineAnchor anchor, const std::function<void(const FindingRecord&)>& write) {
  if (pending_.empty()) return;
  auto at = std::lower_bound(pending_.begin(), pending_.end(), anchor.offset,
                             [](const Pending& p, std::uint64_t offset) { return p.offset < offset; });
  for (; at != pending_.end() && at->offset == anchor.offset; ++at) {
    if (!at->written) tell(*at, anchor.depth + 1, write);
  }
}

void PendingFindings::rest(const std::function<void(const FindingRecord&)>& write) {
  for (Pending& finding : pending_) {
    if (!finding.written) tell(finding, 0, write);
  }
  pending_.clear();
}

void PendingFindings::tell(Pending& finding, std::size_t depth,
                           const std::function<void(const FindingRecord&)>& write) {
  finding.written = true;
  write({finding.severity, finding.rule, finding.offset, finding.message, depth});
}

void ListingLines::write(std::string_view line) { write(line, {0, NO_ANCHOR}); }

void ListingLines::write(std::string_view line, LineAnchor anchor) {
  if (!limit_) {
    write_line(out_, line);
    write_findings_at(anchor);
    return;
  }
  if (line.size() > *limit_ - held_.size()) throw ListingTooLong{};
  held_.append(line);
  ends_.push_back(held_.size());
  anchors_.push_back(anchor);
}

bool ListingLines::hold(std::size_t limit) {
  limit_ = limit;
  // Room for all of it at once: no copy as it grows, and only what is written
  // takes memory.
  held_.reserve(limit);
  return true;
}

void ListingLines::release(bool write) {
  limit_.reset();
  if (write) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      write_line(out_, std::string_view(held_).substr(start, ends_[i] - start));
      write_findings_at(anchors_[i]);
      start = ends_[i];
    }
    // The file's listing is over: what no line took goes at its end.
    pending_.rest([&](const FindingRecord& f) { write_line(out_, finding_line_(f)); });
  }
  held_.clear();
  ends_.clear();
  anchors_.clear();
  pending_.set({});
}

void ListingLines::findings(std::span<const FindingRecord> found) { pending_.set(found); }

void ListingLines::write_findings_at(LineAnchor anchor) {
  if (anchor.depth == NO_ANCHOR || pending_.empty()) return;
  pending_.at(anchor, [&](const FindingRecord& f) { write_line(out_, finding_line_(f)); });
}

std::string indent(std::size_t depth) { return std::string(2 * depth, ' '); }

namespace {

// mean/name text: lossy UTF-8, trailing NULs removed.
std::string freeform_text(const std::optional<ByteRun>& run) {
  if (!run) return "";
  std::string text = decode_utf8_lossy(run->bytes);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// An item's key label, quoted, as lossy UTF-8, then "..." when it was cut.
std::string key_label(const ItemRecord& item) {
  return "\"" + decode_utf8_lossy(item.key_label) + "\"" + (item.key_cut ? "..." : "");
}

// An Xtra value that has no decoded fields, by its kind.
std::string xtra_value_text(const XtraValue& value) {
  std::string text;
  switch (value.kind) {
    case XtraValue::Kind::text: return "Unicode \"" + value.text + "\"";
    case XtraValue::Kind::integer: return "int64u " + std::to_string(value.integer);
    case XtraValue::Kind::integer_wrong_length:
      return "int64u? wrong len " + std::to_string(value.data.bytes.size());
    case XtraValue::Kind::date: text = "date hex="; break;
    case XtraValue::Kind::other: text = "type=" + std::to_string(value.type) + " hex="; break;
  }
  append_hex(text, value.hex, "");
  return text;
}

// A decoded text in quotes, each line feed shown as \n (as a preview shows it)
// and each carriage return as \r; a quote or backslash inside is escaped, so
// that no text of the file can close its quotes and read as further fields.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  // Runs without a character to escape are appended whole.
  constexpr std::string_view SPECIAL = "\n\r\"\\";
  std::size_t from = 0;
  for (std::size_t at = text.find_first_of(SPECIAL); at != std::string_view::npos;
       at = text.find_first_of(SPECIAL, from)) {
    out.append(text.substr(from, at - from));
    switch (text[at]) {
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default: out.push_back('\\'); out.push_back(text[at]); break;
    }
    from = at + 1;
  }
  out.append(text.substr(from)).push_back('"');
}

// A word goes bare unless it holds what could end it or read as a field of its
// own (a quote, '=', a backslash or a control): then it is quoted like a text.
// The program's own words never do; this guards words built of file bytes.
bool bare_word(std::string_view word) {
  return std::none_of(word.begin(), word.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '"' || b == '=' || b == '\\' || b < 0x20 || b == 0x7F;
  });
}

// Brands as the listing shows them: quoted and joined by commas when every
// byte is printable ASCII other than a comma; else, so that no two lists read
// the same, bare: each brand as "0x" and eight hex digits, joined by commas.
std::string brands_text(std::span<const FourCC> brands) {
  const bool plain = std::all_of(brands.begin(), brands.end(), [](const FourCC& brand) {
    return std::all_of(brand.begin(), brand.end(),
                       [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E && b != ','; });
  });
  std::string out = plain ? "\"" : "";
  for (std::size_t i = 0; i < brands.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (plain) {
      out.append(brands[i].begin(), brands[i].end());
    } else {
      out.append("0x");
      append_hex(out, brands[i], "");
    }
  }
  if (plain) out.push_back('"');
  return out;
}

}  // namespace

void append_fields(std::string& out, std::span<const Field> fields) {
  std::size_t size = 0;
  for (const Field& field : fields) size += field.name.size() + field.text.size() + 24;
  out.reserve(out.size() + size);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    if (i > 0) out.push_back(' ');
    out.append(field.name).push_back('=');
    switch (field.kind) {
      case Field::Kind::text: append_quoted(out, field.text); break;
      case Field::Kind::decimal:
      case Field::Kind::unset:
      case Field::Kind::word:
        if (bare_word(field.text)) out.append(field.text);
        else append_quoted(out, field.text);
        break;
      case Field::Kind::number: out.append(std::to_string(field.number)); break;
      case Field::Kind::signed_number: out.append(std::to_string(field.signed_number)); break;
      case Field::Kind::boolean: out.append(field.boolean ? "true" : "false"); break;
      case Field::Kind::type:
      case Field::Kind::types: out.append(brands_text(field.types)); break;
    }
  }
}

std::string fields_text(std::span<const Field> fields) {
  std::string out;
  append_fields(out, fields);
  return out;
}

std::string values_text(std::span<const DecodedValue> values) {
  std::string out;
  for (const DecodedValue& value : values) {
    if (!out.empty()) out.append("; ");
    if (value.type_indicator) out.append("type=").append(std::to_string(*value.type_indicator)).append(" ");
    out.append(value.fields.empty() ? preview_payload(value.head) : fields_text(value.fields));
  }
  return out;
}

namespace {

// "{indent}{type} (size={size}" and, with the offset, ", @ {offset}".
std::string box_start(const BoxRecord& box, bool with_offset) {
  std::string line = indent(box.depth);
  line.append(type_text(box.type)).append(" (size=").append(std::to_string(box.size));
  if (with_offset) line.append(", @ ").append(std::to_string(box.offset));
  return line;
}

// The size text's end: ")", and for a box that reaches past what holds it
// ") [cut: N bytes missing @ E]" (past the end of the file) or
// ") [overruns its container by N bytes @ E]", E where its bytes end.
std::string size_end(const BoxRecord& box) {
  if (box.missing == 0) return ")";
  const std::string count =
      std::to_string(box.missing) + (box.missing == 1 ? " byte" : " bytes");
  const std::string at = " @ " + std::to_string(box.offset + box.size - box.missing) + "]";
  return box.past_file_end ? ") [cut: " + count + " missing" + at
                           : ") [overruns its container by " + count + at;
}

// Mode::all: the box's label after its size, as ` "Title"`; nothing without one.
std::string label_text(const BoxRecord& box, Mode mode) {
  if (mode != Mode::all || box.label.empty()) return "";
  std::string out = " ";
  append_quoted(out, box.label);
  return out;
}

}  // namespace

TextPrinter::TextPrinter(std::ostream& out, Mode mode) : lines_(out, finding_text), mode_(mode) {}

std::string finding_text(const FindingRecord& finding) {
  // One line, as every --all line is: a break in the message shows as \n.
  std::string message;
  for (const char c : finding.message) {
    if (c == '\n') message.append("\\n");
    else if (c == '\r') message.append("\\r");
    else message.push_back(c);
  }
  return indent(finding.depth) + "[" + std::string(finding.severity) + " " + std::string(finding.rule) + " @ " +
         std::to_string(finding.offset) + ": " + message + "]\n";
}

void TextPrinter::record_line(std::string line, LineAnchor anchor) {
  // With --all a record is one line: a line break inside it is shown as \n or
  // \r. Most lines have none and are written as they are.
  const std::string_view inner = std::string_view(line).substr(0, line.empty() ? 0 : line.size() - 1);
  if (mode_ == Mode::all && (inner.find('\n') != std::string_view::npos || line.find('\r') != std::string::npos)) {
    std::string shown;
    shown.reserve(line.size() + line.size() / 8);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\n' && i + 1 < line.size()) shown.append("\\n");
      else if (c == '\r') shown.append("\\r");
      else shown.push_back(c);
    }
    line = std::move(shown);
  }
  lines_.write(line, anchor);
}

void TextPrinter::file_opened(std::string_view path) {
  lines_.findings({});  // an earlier file's, when its listing did not end
  lines_.write("[boxwalk] File: " + std::string(path) + "\n");
}

void TextPrinter::file_read(std::string_view, std::uint64_t size) {
  lines_.write("[boxwalk] Size: " + std::to_string(size) + " bytes\n");
  lines_.write("\n");
}

// The error line goes to standard error, written by the caller.
void TextPrinter::file_failed(std::string_view, std::string_view) {}

void TextPrinter::next_file() { lines_.write("\n"); }

void TextPrinter::moov_box(const BoxRecord& box) {
  // "{indent}{type} (size={size}, @ {offset})\n"
  record_line(box_start(box, true) + ")\n", {box.offset, box.depth});
}

void TextPrinter::container(const BoxRecord& box, bool skips_vfh) {
  const std::string start = box_start(box, mode_ == Mode::all);
  if (mode_ == Mode::plain) {
    // "{indent}{type} (size={size}[ (skip 4 byte vfh)])\n"
    record_line(start + (skips_vfh ? " (skip 4 byte vfh)" : "") + ")\n", {box.offset, box.depth});
    return;
  }
  // "{indent}{type} (size={size}, @ {offset})[ (skip 4 byte vfh)][ (ignored: not the first moov)]\n"
  record_line(start + size_end(box) + (skips_vfh ? " (skip 4 byte vfh)" : "") +
                       (box.ignored ? " (ignored: not the first moov)" : "") + "\n",
              {box.offset, box.depth});
}

void TextPrinter::leaf(const BoxRecord& box, const ByteRun& payload) {
  // "{indent}{type} (size={size}[, @ {offset}]) {preview}\n"
  record_line(box_start(box, mode_ == Mode::all) + size_end(box) + label_text(box, mode_) + " " + preview_payload(payload.bytes) + "\n",
              {box.offset, box.depth});
}

void TextPrinter::decoded(const BoxRecord& box, std::span<const DecodedValue> values) {
  // "{indent}{type} (size={size}, @ {offset})[ {values}]\n"
  const std::string shown = values_text(values);
  record_line(box_start(box, mode_ == Mode::all) + size_end(box) + label_text(box, mode_) + (shown.empty() ? "" : " ") + shown + "\n",
              {box.offset, box.depth});
}

void TextPrinter::entry(const EntryRecord& entry) {
  // "{indent}[{index}] {fields}\n"
  std::string line = indent(entry.depth);
  line.append("[").append(std::to_string(entry.index)).append("] ");
  append_fields(line, entry.fields);
  line.push_back('\n');
  record_line(std::move(line), {entry.offset, entry.depth});
}

void TextPrinter::item(const ItemRecord& item) {
  // "{indent}{type or key} (size={size}[, @ {offset}]) type={indicator} {preview}\n",
  // or "(no data)"; with Mode::all every value, decoded, "; " between them.
  std::string line = indent(item.box.depth);
  line.append(item.key_index ? key_label(item) : type_text(item.box.type));
  line.append(" (size=").append(std::to_string(item.box.size));
  if (mode_ == Mode::all) line.append(", @ ").append(std::to_string(item.box.offset));
  line.append(size_end(item.box)).append(label_text(item.box, mode_)).append(" ");
  if (!item.values.empty()) {
    line.append(values_text(item.values));
  } else if (item.data) {
    line.append("type=").append(std::to_string(item.data->type_indicator)).append(" ");
    line.append(preview_payload(item.data->value.bytes));
  } else {
    line.append("(no data)");
  }
  record_line(line + "\n", {item.box.offset, item.box.depth});
}

void TextPrinter::freeform(const FreeformRecord& item) {
  // "{indent}---- (size={}) mean=\"{}\" name=\"{}\" data={}\n"; with Mode::all
  // the offset after the size and every value, decoded, in place of data=.
  std::string line = indent(item.box.depth) + "---- (size=" + std::to_string(item.box.size);
  if (mode_ == Mode::all) line.append(", @ ").append(std::to_string(item.box.offset));
  line += size_end(item.box) + label_text(item.box, mode_) + " mean=\"" + freeform_text(item.mean) + "\" name=\"" + freeform_text(item.name) + "\" ";
  if (mode_ == Mode::all) {
    line += item.values.empty() ? "(no data)" : values_text(item.values);
  } else {
    line += "data=" + (item.data ? preview_payload(item.data->value.bytes) : "");
  }
  record_line(line + "\n", {item.box.offset, item.box.depth});
}

void TextPrinter::key(const KeyRecord& key) {
  // "{indent}[{index}] {namespace} \"{name}\"[ \"{label}\"]\n"
  std::string label;
  if (!key.label.empty()) append_quoted(label.append(" "), key.label);
  record_line(indent(key.depth) + "[" + std::to_string(key.index) + "] " +
                       type_text(key.key_namespace) + " \"" + decode_utf8_lossy(key.name.bytes) +
                       "\"" + label + "\n",
              {key.offset, key.depth});
}

void TextPrinter::xtra_tag(const XtraRecord& tag) {
  // "{indent}\"{name}\" count={count} {value}\n"; a decoded value as
  // "type={type} {fields}".
  std::string value;
  if (tag.value && !tag.decoded.empty()) {
    value = "type=" + std::to_string(tag.value->type) + " " + fields_text(tag.decoded);
  } else if (tag.value) {
    value = xtra_value_text(*tag.value);
  }
  record_line(indent(tag.depth) + "\"" + decode_utf8_lossy(tag.name.bytes) +
                       "\" count=" + std::to_string(tag.count) + " " + value + "\n",
              {tag.file_offset, tag.depth});
}

void TextPrinter::report(const ReportRecord& report) {
  record_line(indent(report.depth) + "[" + report_text(report_form(report.kind).line, report) + "]\n",
              {report.file_offset, report.depth});
}

std::string path_inside(std::span<const FourCC> path) {
  std::string text;
  for (const FourCC& type : path) text.append(text.empty() ? " in " : "/").append(type_text(type));
  return text;
}

std::string report_text(std::string_view form, const ReportRecord& report) {
  const std::uint64_t size = report.size.value_or(0);
  std::string out;
  for (std::size_t i = 0; i < form.size();) {
    const std::size_t open = form.find('{', i);
    const std::size_t close = open == std::string_view::npos ? open : form.find('}', open);
    if (close == std::string_view::npos) {
      out.append(form.substr(i));
      break;
    }
    out.append(form.substr(i, open - i));
    const std::string_view name = form.substr(open + 1, close - open - 1);
    if (name == "offset") out.append(std::to_string(report.offset));
    else if (name == "size") out.append(std::to_string(size));
    else if (name == "s") out.append(size == 1 ? "" : "s");
    else if (name == "type") out.append(type_text(report.type));
    else if (name == "format") out.append(report.format);
    else if (name == "inside") out.append(path_inside(report.path));
    i = close + 1;
  }
  return out;
}

}  // namespace boxwalk

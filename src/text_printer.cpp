// text_printer.cpp: the listing as text lines, for people.
#include "text_printer.h"

#include "dump.h"
#include "keys.h"
#include "render.h"
#include "text.h"
#include "xtra.h"

namespace boxwalk {

void write_line(std::ostream& out, std::string_view line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

std::string indent(std::size_t depth) { return std::string(2 * depth, ' '); }

namespace {

// "{type} (size={size}" with the line's indent before it.
std::string box_start(const BoxRecord& box) {
  std::string line = indent(box.depth);
  line.append(type_text(box.type)).append(" (size=").append(std::to_string(box.size));
  return line;
}

// mean/name text: lossy UTF-8, trailing NULs removed.
std::string freeform_text(const std::optional<ByteRun>& run) {
  if (!run) return "";
  std::string text = decode_utf8_lossy(run->bytes);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The name of a key, quoted, as lossy UTF-8: at most its first PREVIEW_LIMIT
// bytes (see key_label_length), then "..." when it is longer.
std::string key_label(Bytes name) {
  return "\"" + decode_utf8_lossy(name.first(key_label_length(name))) + "\"" +
         (name.size() > PREVIEW_LIMIT ? "..." : "");
}

}  // namespace

void TextPrinter::file_opened(std::string_view path) {
  write_line(out_, "[boxwalk] File: " + std::string(path) + "\n");
}

void TextPrinter::file_read(std::string_view, std::uint64_t size) {
  write_line(out_, "[boxwalk] Size: " + std::to_string(size) + " bytes\n");
  write_line(out_, "\n");
}

// The error line goes to standard error, written by the caller.
void TextPrinter::file_failed(std::string_view, std::string_view) {}

void TextPrinter::next_file() { write_line(out_, "\n"); }

void TextPrinter::moov_box(const BoxRecord& box) {
  // "{indent}{type} (size={size}, @ {offset})\n"
  write_line(out_, box_start(box) + ", @ " + std::to_string(box.offset) + ")\n");
}

void TextPrinter::container(const BoxRecord& box, bool skips_vfh) {
  // "{indent}{type} (size={size}[ (skip 4 byte vfh)])\n"
  write_line(out_, box_start(box) + (skips_vfh ? " (skip 4 byte vfh)" : "") + ")\n");
}

void TextPrinter::leaf(const BoxRecord& box, const ByteRun& payload) {
  // "{indent}{type} (size={size}) {preview}\n"
  write_line(out_, box_start(box) + ") " + preview_payload(payload.bytes) + "\n");
}

void TextPrinter::item(const ItemRecord& item) {
  // "{indent}{type or key} (size={size}) type={indicator} {preview}\n", or "(no data)"
  std::string line = indent(item.box.depth);
  line.append(item.key_index ? key_label(item.key_name) : type_text(item.box.type));
  line.append(" (size=").append(std::to_string(item.box.size)).append(") ");
  if (item.data) {
    line.append("type=").append(std::to_string(item.data->type_indicator)).append(" ");
    line.append(preview_payload(item.data->value.bytes));
  } else {
    line.append("(no data)");
  }
  write_line(out_, line + "\n");
}

void TextPrinter::freeform(const FreeformRecord& item) {
  // "{indent}---- (size={}) mean=\"{}\" name=\"{}\" data={}\n"
  write_line(out_, indent(item.box.depth) + "---- (size=" + std::to_string(item.box.size) +
                       ") mean=\"" + freeform_text(item.mean) + "\" name=\"" +
                       freeform_text(item.name) + "\" data=" +
                       (item.data ? preview_payload(item.data->value.bytes) : "") + "\n");
}

void TextPrinter::key(const KeyRecord& key) {
  // "{indent}[{index}] {namespace} \"{name}\"\n"
  write_line(out_, indent(key.depth) + "[" + std::to_string(key.index) + "] " +
                       type_text(key.key_namespace) + " \"" + decode_utf8_lossy(key.name.bytes) +
                       "\"\n");
}

void TextPrinter::xtra_tag(const XtraRecord& tag) {
  // "{indent}\"{name}\" count={count} {value}\n"
  write_line(out_, indent(tag.depth) + "\"" + decode_utf8_lossy(tag.name.bytes) +
                       "\" count=" + std::to_string(tag.count) + " " +
                       (tag.value ? render_xtra_value(tag.value->type, tag.value->data.bytes) : "") +
                       "\n");
}

void TextPrinter::report(const ReportRecord& report) {
  std::string line = indent(report.depth);
  const std::string offset = std::to_string(report.offset);
  const std::string size = std::to_string(report.size.value_or(0));
  switch (report.kind) {
    case ReportRecord::Kind::malformed:
      line += "[malformed @ " + offset + ", size=" + size + "]\n";
      break;
    case ReportRecord::Kind::nesting_too_deep:
      line += "[nesting too deep @ " + offset + "]\n";
      break;
    case ReportRecord::Kind::malformed_keys_entry:
      line += "[malformed keys entry @ " + offset + ", size=" + size + "]\n";
      break;
    case ReportRecord::Kind::malformed_xtra_entry:
      line += "[malformed Xtra entry @ " + offset + ", size=" + size + "]\n";
      break;
    case ReportRecord::Kind::malformed_xtra_tag:
      line += "[malformed Xtra tag @ " + offset + "]\n";
      break;
  }
  write_line(out_, line);
}

}  // namespace boxwalk

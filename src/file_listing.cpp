// file_listing.cpp: one file's listing: the banner, the load, the top-level scan
// and the listing of the first `moov`.
#include "file_listing.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "decoders.h"
#include "dump.h"
#include "text_printer.h"

namespace boxwalk {

namespace {

// One line per child of the `moov` at `moov_pos`; each `udta` child is walked,
// and with Mode::all every other container child too.
void dump_moov(const FileView& file, std::uint64_t moov_pos, const BoxHeader& moov,
               Printer& out, Mode mode) {
  std::vector<FourCC> path = {file.type_bytes(moov_pos), {}};
  out.moov_box(BoxRecord{path[0], moov_pos, moov.size, moov.header_length, 0,
                         std::span(path).first(1)});
  const std::uint64_t n = file.end();
  // The declared end may lie past the file; the reads below are bounded by n too.
  const std::uint64_t moov_end = add_saturating(moov_pos, moov.size);
  std::uint64_t cursor = add_saturating(moov_pos, moov.header_length);
  while (fits(moov_end, cursor, 8) && fits(n, cursor, 8)) {
    const auto child = file.header(cursor);
    if (!child) return;  // size field 1 with its 64-bit size past the end of the file
    path[1] = file.type_bytes(cursor);
    const BoxRecord record{path[1], cursor, child->size, child->header_length, 1, path};
    out.moov_box(record);
    const std::string type = type_text(record.type);
    const std::uint64_t child_end = add_saturating(cursor, child->size);
    if (type == "udta" || (mode == Mode::all && is_container(type))) {
      dump_contents(file, record, out, mode);
    }
    // A size of 0 would not move the cursor; an end past 2^64 lies past any file.
    if (child->size == 0 || child_end == std::numeric_limits<std::uint64_t>::max()) return;
    cursor = child_end;
  }
}

// Mode::all: every top-level box in file order, each container walked (a
// second `moov` too, marked as ignored), the others by list_top_level_leaf; a
// box that does not fit in the file gets a malformed report and ends the list.
void dump_every_box(const FileView& file, Printer& out) {
  std::vector<FourCC> path(1);
  bool moov_seen = false;
  const std::uint64_t end = file.end();
  std::uint64_t pos = 0;
  while (fits(end, pos, 8)) {
    const auto header = header_within(file, pos, end);
    if (!header) {
      ReportRecord report;
      report.offset = report.file_offset = pos;
      const auto declared = file.header(pos);
      report.size = declared ? declared->size : 1;  // 1: its 64-bit size is cut off
      out.report(report);
      return;
    }
    path[0] = file.type_bytes(pos);
    BoxRecord box{path[0], pos, header->size, header->header_length, 0, path};
    const std::string type = type_text(box.type);
    if (type == "moov") {
      box.ignored = moov_seen;
      moov_seen = true;
    }
    if (is_container(type)) {
      const std::uint64_t payload_start = pos + header->header_length;
      out.container(box, children_start(file, type, payload_start, pos + header->size) !=
                             payload_start);
      dump_contents(file, box, out, Mode::all);
    } else {
      list_top_level_leaf(file, box, out);
    }
    pos += header->size;
  }
}

}  // namespace

void dump_top_level(const FileView& file, Printer& out, Mode mode) {
  if (mode == Mode::all) {
    dump_every_box(file, out);
    return;
  }
  std::uint64_t pos = 0;
  while (fits(file.end(), pos, 8)) {
    const auto header = file.header(pos);
    if (!header || header->size < header->header_length) return;
    if (file.type(pos) == "moov") {
      dump_moov(file, pos, *header, out, mode);
      return;
    }
    // A sum past 2^64 saturates, and so lies past the end of any file.
    pos = add_saturating(pos, header->size);
  }
}

void dump_top_level(const FileView& file, std::ostream& out, Mode mode) {
  TextPrinter printer(out, mode);
  dump_top_level(file, printer, mode);
}

std::optional<std::string> dump_file(const NativeChar* path, Printer& out, Mode mode) {
  const std::string path_text = argument_text(path);
  out.file_opened(path_text);
  std::string error;
  const bool standard_input = path[0] == '-' && path[1] == 0;
  const auto loaded = standard_input ? load_standard_input(error) : load_file(path, error);
  if (!loaded) {
    error = "read: " + error;
    out.file_failed(path_text, error);
    return error;
  }
  const Bytes file = loaded->bytes();
  out.file_read(path_text, file.size());
  dump_top_level(file, out, mode);
  loaded->check_not_shrunk();
  return std::nullopt;
}

std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out, Mode mode) {
  TextPrinter printer(out, mode);
  return dump_file(path, printer, mode);
}

}  // namespace boxwalk

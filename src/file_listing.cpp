// file_listing.cpp: one file's listing: the banner, the reads, the top-level scan
// and the listing of the first `moov`.
#include "file_listing.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "decoders.h"
#include "dump.h"
#include "reads.h"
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
    // Fragments and their random access index too (type table hook).
    if (is_container(type) || type == "moof" || type == "mfra") {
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

namespace {

// Takes the records of a listing whose only purpose is the reads it makes.
class NoPrinter final : public Printer {
 public:
  void file_opened(std::string_view) override {}
  void file_read(std::string_view, std::uint64_t) override {}
  void file_failed(std::string_view, std::string_view) override {}
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord&, bool) override {}
  void leaf(const BoxRecord&, const ByteRun&) override {}
  void decoded(const BoxRecord&, std::span<const DecodedValue>) override {}
  void entry(const EntryRecord&) override {}
  void item(const ItemRecord&) override {}
  void freeform(const FreeformRecord&) override {}
  void key(const KeyRecord&) override {}
  void xtra_tag(const XtraRecord&) override {}
  void report(const ReportRecord&) override {}
};

void list_silently(const FileView& file, Mode mode) {
  NoPrinter nothing;
  dump_top_level(file, nothing, mode);
}

// Tells `out` and returns the error of a file that could not be read.
std::string failed(std::string_view path, Printer& out, const std::string& error) {
  const std::string text = "read: " + error;
  out.file_failed(path, text);
  return text;
}

}  // namespace

std::optional<std::string> dump_source(std::string_view path, ByteSource& source, Printer& out,
                                       Mode mode) {
  SourceReads reads(source);
  const FileView file(reads);
  // A silent listing first reads (and keeps) what the listing will show, so that
  // bytes that cannot be held fail the file before its Size line, as a file that
  // cannot be read at all does; the listing itself then reads only kept bytes.
  try {
    list_silently(file, mode);
  } catch (const std::bad_alloc&) {
    return failed(path, out, "out of memory");
  }
  out.file_read(path, file.size());
  dump_top_level(file, out, mode);
  return std::nullopt;
}

std::optional<std::string> dump_stream(std::string_view path, ByteStream& stream, Printer& out,
                                       Mode mode) {
  StreamReads reads(stream, [mode](const FileView& file) { list_silently(file, mode); });
  std::uint64_t size = 0;
  try {
    size = reads.gather();
  } catch (const ReadFailed& failure) {
    return failed(path, out, failure.error);
  } catch (const std::bad_alloc&) {
    return failed(path, out, "out of memory");
  }
  out.file_read(path, size);
  dump_top_level(FileView(reads), out, mode);
  return std::nullopt;
}

std::optional<std::string> dump_file(const NativeChar* path, Printer& out, Mode mode) {
  const std::string path_text = argument_text(path);
  out.file_opened(path_text);
  std::string error;
  const bool standard_input = path[0] == '-' && path[1] == 0;
  const auto input = standard_input ? open_standard_input(error) : open_input(path, error);
  if (!input) return failed(path_text, out, error);
  try {
    if (input->stream) return dump_stream(path_text, *input->stream, out, mode);
    auto result = dump_source(path_text, *input->file, out, mode);
    if (!result && input->file->shrank()) file_shrank();
    return result;
  } catch (const SourceFailed&) {
    file_shrank();
  } catch (const StreamPassedOver&) {
    fatal("the listing needed bytes of the stream it had passed over");
  }
}

std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out, Mode mode) {
  TextPrinter printer(out, mode);
  return dump_file(path, printer, mode);
}

}  // namespace boxwalk

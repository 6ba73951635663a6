// dump.cpp: the walker over the boxes inside `udta`.
#include "dump.h"

#include <algorithm>
#include <string>
#include <vector>

#include "decoders.h"
#include "text_printer.h"

namespace boxwalk {

bool is_container(std::string_view type) {
  return std::find(CONTAINER_TYPES.begin(), CONTAINER_TYPES.end(), type) !=
         CONTAINER_TYPES.end();
}

bool is_all_mode_container(std::string_view type, std::string_view parent) {
  static constexpr std::array<std::string_view, 11> TYPES = {
      "dinf", "mvex", "moof", "traf", "mfra", "sinf", "schi", "tref", "gmhd", "wave", "rinf"};
  return std::find(TYPES.begin(), TYPES.end(), type) != TYPES.end() ||
         (type == "tmcd" && parent == "gmhd");
}

std::string type_text(const FourCC& type) {
  std::string text(4, '?');
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t b = type[i];
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(b);
    else if (b == 0xA9) text[i] = '@';
  }
  return text;
}

std::optional<BoxHeader> header_within(const FileView& file, std::uint64_t pos,
                                       std::uint64_t end) {
  if (!fits(end, pos, 8)) return std::nullopt;
  if (file.u32(pos) == 1u && !fits(end, pos, 16)) return std::nullopt;
  const auto header = file.header(pos);
  if (!header || header->size < header->header_length) return std::nullopt;
  if (add_saturating(pos, header->size) > end) return std::nullopt;
  return header;
}

namespace {

// True for a `meta` payload laid out QuickTime-style, with no version and flags:
// its first child, `hdlr`, right at its start. In a full meta, bytes 4 to 7 are
// the first child's size, and "hdlr" read as a size is 1.7 GB.
bool is_plain_meta(Bytes payload) {
  static constexpr std::uint8_t HDLR[] = {'h', 'd', 'l', 'r'};
  return payload.size() >= 8 && std::equal(HDLR, HDLR + 4, payload.begin() + 4);
}

// The entries of the first `keys` box among the children in [start, end), up
// to the first box that does not fit, as the walker would reach them.
std::vector<std::uint64_t> keys_among(const FileView& file, std::uint64_t start,
                                      std::uint64_t end) {
  std::uint64_t pos = start;
  while (const auto header = header_within(file, pos, end)) {
    if (file.type(pos) == "keys") {
      return key_entries(file, pos + header->header_length, pos + header->size);
    }
    pos += header->size;
  }
  return {};
}

// One walk: what stays the same for every box of it, and the types of the
// boxes opened to reach the current one.
struct Walk {
  const FileView& file;
  Printer& out;
  Mode mode;
  std::vector<FourCC> path;
};

void walk(Walk& w, std::uint64_t start, std::uint64_t end, std::size_t depth,
          std::span<const std::uint64_t> keys);

// Lists the contents of the container `box`: its children one level deeper.
void walk_contents(Walk& w, const BoxRecord& box) {
  const std::uint64_t payload_start = add_saturating(box.offset, box.header_length);
  const std::uint64_t box_end = std::min(add_saturating(box.offset, box.size), w.file.end());
  if (payload_start > box_end) return;  // a box smaller than its own header
  const std::string type = type_text(box.type);
  const std::uint64_t child_start = children_start(w.file, type, payload_start, box_end);
  if (box.depth + 1 > MAX_DEPTH) {
    // Bounds the stack and the output: nested 8-byte boxes would otherwise make
    // the indentation, and so the listing, grow with the square of the file size.
    ReportRecord report;
    report.kind = ReportRecord::Kind::nesting_too_deep;
    report.depth = box.depth + 1;
    report.offset = report.file_offset = child_start;
    report.path = box.path;
    w.out.report(report);
    return;
  }
  // The item lists of a meta are named by the keys beside them, before or after.
  const std::vector<std::uint64_t> keys = w.mode == Mode::all && type == "meta"
                                              ? keys_among(w.file, child_start, box_end)
                                              : std::vector<std::uint64_t>();
  walk(w, child_start, box_end, box.depth + 1, keys);
}

void report_malformed(Walk& w, std::size_t depth, std::uint64_t pos, std::uint64_t size) {
  ReportRecord report;
  report.kind = ReportRecord::Kind::malformed;
  report.depth = depth;
  report.offset = report.file_offset = pos;
  report.size = size;
  report.path = w.path;
  w.out.report(report);
}

void walk(Walk& w, std::uint64_t start, std::uint64_t end, std::size_t depth,
          std::span<const std::uint64_t> keys) {
  const FileView& file = w.file;
  end = std::min(end, file.end());
  std::uint64_t pos = start;
  while (fits(end, pos, 8)) {
    const auto header = file.header(pos);
    if (!header) {
      // Size field 1 with its 64-bit size past the end of the file.
      report_malformed(w, depth, pos, 1);
      return;
    }
    const std::uint64_t box_end = add_saturating(pos, header->size);
    if (header->size < header->header_length || box_end > end) {
      report_malformed(w, depth, pos, header->size);
      return;
    }
    w.path.push_back(file.type_bytes(pos));
    const BoxRecord box{w.path.back(), pos, header->size, header->header_length, depth, w.path};
    const std::string type = type_text(box.type);
    const std::uint64_t payload_start = pos + header->header_length;

    if (type == "ilst") {
      w.out.container(box, false);
      dump_item_list(file, payload_start, box_end, depth, w.out, keys, w.path, w.mode);
    } else if (type == "Xtra") {
      w.out.container(box, false);
      dump_xtra(file, payload_start, box_end - payload_start, depth, w.out, w.mode, w.path);
    } else if (w.mode == Mode::all && type == "keys") {
      w.out.container(box, false);
      dump_keys(file, payload_start, box_end, depth, w.out, w.path);
    } else if (is_container(type) ||
               // Containers of tracks and fragments (type table hook).
               (w.mode == Mode::all &&
                is_all_mode_container(type, w.path.size() >= 2 ? type_text(w.path[w.path.size() - 2]) : ""))) {
      w.out.container(box, children_start(file, type, payload_start, box_end) != payload_start);
      walk_contents(w, box);
    } else if (w.mode == Mode::all && list_decoded_leaf(file, box, w.out)) {
      // Shown by its decoder.
    } else {
      w.out.leaf(box, ByteRun{payload_start, file.bytes(payload_start, box_end - payload_start)});
    }
    w.path.pop_back();
    pos = box_end;
  }
}

}  // namespace

std::uint64_t children_start(const FileView& file, std::string_view type,
                             std::uint64_t payload_start, std::uint64_t box_end) {
  const bool skips_vfh =
      type == "meta" && !(file.holds(payload_start, box_end - payload_start) &&
                          is_plain_meta(file.bytes(payload_start, box_end - payload_start)));
  return add_saturating(payload_start, skips_vfh ? 4 : 0);
}

void dump_children(const FileView& file, std::uint64_t start, std::uint64_t end,
                   std::size_t depth, Printer& out, Mode mode, std::span<const FourCC> path) {
  Walk w{file, out, mode, std::vector<FourCC>(path.begin(), path.end())};
  walk(w, start, end, depth, {});
}

void dump_children(const FileView& file, std::uint64_t start, std::uint64_t end,
                   std::size_t depth, std::ostream& out, Mode mode) {
  TextPrinter printer(out, mode);
  dump_children(file, start, end, depth, printer, mode);
}

void dump_contents(const FileView& file, const BoxRecord& box, Printer& out, Mode mode) {
  Walk w{file, out, mode, std::vector<FourCC>(box.path.begin(), box.path.end())};
  walk_contents(w, box);
}

}  // namespace boxwalk

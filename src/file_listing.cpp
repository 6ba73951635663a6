// file_listing.cpp: one file's listing: the banner, the load, the top-level scan
// and the listing of the first `moov`.
#include "file_listing.h"

#include <algorithm>
#include <limits>
#include <new>

#include "dump.h"

namespace boxwalk {

namespace {

// "{indent}{type} (size={size}, @ {offset})\n"
std::string moov_line(std::string_view ind, std::string_view type, std::uint64_t size,
                      std::uint64_t offset) {
  std::string line(ind);
  line.append(type).append(" (size=").append(std::to_string(size));
  line.append(", @ ").append(std::to_string(offset)).append(")\n");
  return line;
}

// One line per child of the `moov` at `moov_pos`; each `udta` child is walked,
// and with Mode::all every other container child too.
void dump_moov(Bytes file, std::uint64_t moov_pos, const BoxHeader& moov, std::ostream& out,
               Mode mode) {
  write_line(out, moov_line("", "moov", moov.size, moov_pos));
  const std::uint64_t n = file.size();
  // The declared end may lie past the file; the reads below are bounded by n too.
  const std::uint64_t moov_end = add_saturating(moov_pos, moov.size);
  std::uint64_t cursor = add_saturating(moov_pos, moov.header_length);
  while (fits(moov_end, cursor, 8) && fits(n, cursor, 8)) {
    const auto child = read_box_header(file, cursor);
    if (!child) return;  // size field 1 with its 64-bit size past the end of the file
    const std::string type = box_type_bytes(file, cursor).value_or("????");
    write_line(out, moov_line("  ", type, child->size, cursor));
    const std::uint64_t child_end = add_saturating(cursor, child->size);
    if (type == "udta" || (mode == Mode::all && is_container(type))) {
      dump_contents(file, type, add_saturating(cursor, child->header_length),
                    std::min(child_end, n), 2, out, mode);
    }
    // A size of 0 would not move the cursor; an end past 2^64 lies past any file.
    if (child->size == 0 || child_end == std::numeric_limits<std::uint64_t>::max()) return;
    cursor = child_end;
  }
}

}  // namespace

void dump_top_level(Bytes file, std::ostream& out, Mode mode) {
  std::uint64_t pos = 0;
  while (fits(file.size(), pos, 8)) {
    const auto header = read_box_header(file, pos);
    if (!header || header->size < header->header_length) return;
    if (box_type_bytes(file, pos) == "moov") {
      dump_moov(file, pos, *header, out, mode);
      return;
    }
    // A sum past 2^64 saturates, and so lies past the end of any file.
    pos = add_saturating(pos, header->size);
  }
}

std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out, Mode mode) {
  write_line(out, "[boxwalk] File: " + argument_text(path) + "\n");
  std::string error;
  const bool standard_input = path[0] == '-' && path[1] == 0;
  const auto loaded = standard_input ? load_standard_input(error) : load_file(path, error);
  if (!loaded) return "read: " + error;
  const Bytes file = loaded->bytes();
  write_line(out, "[boxwalk] Size: " + std::to_string(file.size()) + " bytes\n");
  write_line(out, "\n");
  dump_top_level(file, out, mode);
  loaded->check_not_shrunk();
  return std::nullopt;
}

}  // namespace boxwalk

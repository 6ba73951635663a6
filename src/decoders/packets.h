// packets.h: Exif blocks and XMP packets where files keep them outside items:
// the XMP `uuid` box, `XMP_` in a `udta`, the `Exif` box of a `udta`, and the
// lines a decoded block or packet adds below the line that locates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// A line of a block or packet (exif.h's ExifLine, xmp.h's XmpLine): its
// offset and fields, offsets relative to the block's first byte.
struct PacketLine {
  std::uint64_t offset = 0;
  std::vector<Field> fields;
};

// Tells `out` the lines of a block whose first byte is at `base`, as entries
// at `depth`, numbered from 1: each `offset` (the entry's and any field of
// that name) made absolute. With a `budget`, at most that many lines (taken
// from it), then one line that says the rest is not listed.
//
// `lines` is a reader's result whose `each` tells its lines one at a time
// (exif.h's ExifLines, xmp.h's XmpLines): each is printed as it is read and
// none is held, and reading stops where the budget does. A vector of lines
// works the same way.
template <class Line, class Lines>
void list_packet_lines(const Lines& lines, std::uint64_t base, std::size_t depth, Printer& out,
                       std::uint64_t* budget = nullptr) {
  std::size_t index = 0;
  const auto tell = [&](Line& line) {
    ++index;
    if (budget != nullptr && *budget == 0) {
      out.entry(EntryRecord{depth, static_cast<std::uint32_t>(index), base + line.offset,
                            {Field::of_text("problem", "more lines than its bytes and the item boxes pay for: "
                                                       "not listed")}});
      return false;
    }
    if (budget != nullptr) --*budget;
    EntryRecord entry{depth, static_cast<std::uint32_t>(index), base + line.offset, std::move(line.fields)};
    for (Field& field : entry.fields) {
      if (field.name == "offset" && field.kind == Field::Kind::number) field.number += base;
    }
    out.entry(entry);
    return true;
  };
  if constexpr (requires { lines.each(tell); }) {
    lines.each(tell);
  } else {
    for (Line line : lines) {
      if (!tell(line)) return;
    }
  }
}

// Mode::all: a box that holds an XMP packet or an Exif block (an XMP `uuid`,
// `XMP_` or `Exif`; the type table names them only where they hold one): its
// line, with the packet's place, then the packet's lines one level below.
// False when `box` is none of them or its payload is not in the file.
bool list_packet_box(const FileView& file, const BoxRecord& box, Printer& out);

}  // namespace boxwalk

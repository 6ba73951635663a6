// dump.h: the walker over the boxes inside `udta` and its two decoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "box.h"

namespace boxwalk {

// Types the walker opens and walks as child boxes (`ilst` is caught by its own
// rule before this set is consulted).
inline constexpr std::array<std::string_view, 9> CONTAINER_TYPES = {
    "moov", "udta", "meta", "ilst", "trak", "mdia", "minf", "stbl", "edts"};

// Deepest indentation level at which the walker still opens a container.
inline constexpr std::size_t MAX_DEPTH = 64;

// Writes one finished line (ending in '\n') and flushes it, so every line is
// complete on the stream before the listing goes on.
void write_line(std::ostream& out, std::string_view line);

// Two blanks per depth level.
std::string indent(std::size_t depth);

// Lists the boxes in file[start, end) at `depth`, opening containers, previewing
// leaves, handing `ilst` and `Xtra` to their decoders. A box that does not fit
// gets a "[malformed @ pos, size=N]" line and ends this range. `end` is clamped
// to the file, and a start past the end lists nothing.
void dump_children(Bytes file, std::uint64_t start, std::uint64_t end, std::size_t depth,
                   std::ostream& out);

// One line per item of the `ilst` payload file[payload_start, box_end), at
// depth + 1. A malformed item ends the list silently. box_end <= file size.
void dump_item_list(Bytes file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, std::ostream& out);

// One line per tag entry of the `Xtra` payload of `length` bytes at
// `payload_start`, at depth + 1. A malformed entry gets a report line and ends
// the block. The payload must lie inside the file.
void dump_xtra(Bytes file, std::uint64_t payload_start, std::uint64_t length, std::size_t depth,
               std::ostream& out);

// The text of an `Xtra` value: UTF-16LE text (type 8), little-endian 64-bit
// integer (19), date bytes as hex (21), else the type and up to 32 bytes of hex.
std::string render_xtra_value(std::uint16_t type, Bytes data);

}  // namespace boxwalk

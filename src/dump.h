// dump.h: the walker over the boxes inside `udta` and its two decoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "box.h"

namespace boxwalk {

// Types the walker opens and walks as child boxes (`ilst` is caught by its own
// rule before this set is consulted).
inline constexpr std::array<std::string_view, 9> CONTAINER_TYPES = {
    "moov", "udta", "meta", "ilst", "trak", "mdia", "minf", "stbl", "edts"};

// What the walker opens. `plain` lists `udta` as it always has: `keys` is a leaf
// and item-list entries are named by their type. `all` also opens the other
// containers under `moov`, lists `keys` entries, and names item-list entries
// by the key their type indexes.
enum class Mode { plain, all };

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
                   std::ostream& out, Mode mode = Mode::plain);

// Lists the contents of a container of `type` whose payload is file[payload_start,
// box_end), its children at `depth`: a `meta` skips its 4 bytes of version and
// flags unless it is QuickTime-style (`hdlr` first), and with Mode::all its
// item lists are named by its `keys`.
void dump_contents(Bytes file, std::string_view type, std::uint64_t payload_start,
                   std::uint64_t box_end, std::size_t depth, std::ostream& out, Mode mode);

// True for the types the walker opens as containers.
bool is_container(std::string_view type);

// One line per item of the `ilst` payload file[payload_start, box_end), at
// depth + 1. A malformed item ends the list silently. box_end <= file size.
// `keys` are the file offsets of the enclosing meta's `keys` entries (see
// key_entries): an item whose type, as a number, is a 1-based index into them is
// named by that key.
void dump_item_list(Bytes file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, std::ostream& out,
                    std::span<const std::uint64_t> keys = {});

// The file offsets of the entries of the `keys` payload file[payload_start,
// box_end): 4 bytes of version and flags, a 32-bit count, then entries of a
// 32-bit size (header included), a 4-byte namespace and the name. Stops after
// `count` entries or when fewer than 8 bytes are left; an entry below 8 bytes or
// running past the payload ends the list, and `malformed` gets its offset from
// the payload start and its size. box_end <= file size.
std::vector<std::uint64_t> key_entries(
    Bytes file, std::uint64_t payload_start, std::uint64_t box_end,
    std::optional<std::pair<std::uint64_t, std::uint64_t>>* malformed = nullptr);

// One line per `keys` entry, "[index] namespace \"name\"", at depth + 1, and
// "[malformed keys entry @ offset, size=N]" for an entry that ends the list.
void dump_keys(Bytes file, std::uint64_t payload_start, std::uint64_t box_end, std::size_t depth,
               std::ostream& out);

// One line per tag entry of the `Xtra` payload of `length` bytes at
// `payload_start`, at depth + 1. A malformed entry gets a report line and ends
// the block. The payload must lie inside the file.
void dump_xtra(Bytes file, std::uint64_t payload_start, std::uint64_t length, std::size_t depth,
               std::ostream& out);

// The text of an `Xtra` value: UTF-16LE text (type 8), little-endian 64-bit
// integer (19), date bytes as hex (21), else the type and up to 32 bytes of hex.
std::string render_xtra_value(std::uint16_t type, Bytes data);

}  // namespace boxwalk

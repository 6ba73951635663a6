// dump.h: the walker over the boxes inside `udta` (and, with --all, the other
// containers); it hands item lists, `keys` and `Xtra` blocks to their decoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "box.h"
#include "item_list.h"
#include "keys.h"
#include "listing.h"
#include "xtra.h"

namespace boxwalk {

// Types the walker opens and walks as child boxes (`ilst` is caught by its own
// rule before this set is consulted).
inline constexpr std::array<std::string_view, 9> CONTAINER_TYPES = {
    "moov", "udta", "meta", "ilst", "trak", "mdia", "minf", "stbl", "edts"};

// Mode::all: the containers of tracks, fragments and protection that the plain
// listing shows as leaves (dinf, mvex, moof, traf, mfra, sinf, schi, tref, gmhd,
// wave, ...), and the `tmcd` inside a `gmhd`. `parent` is the type of the box
// that holds it ("" at the top level).
bool is_all_mode_container(std::string_view type, std::string_view parent);

// Deepest indentation level at which the walker still opens a container.
inline constexpr std::size_t MAX_DEPTH = 64;

// True for the types the walker opens as containers.
bool is_container(std::string_view type);

// Lists the boxes in file[start, end) at `depth`, opening containers, previewing
// leaves, handing `ilst`, `keys` (with Mode::all) and `Xtra` to their decoders.
// A box that does not fit gets a malformed report and ends this range. `end` is
// clamped to the readable end of the file, and a start past the end lists
// nothing. `path` is the types of the boxes that hold the range, outermost first.
void dump_children(const FileView& file, std::uint64_t start, std::uint64_t end,
                   std::size_t depth, Printer& out, Mode mode = Mode::plain,
                   std::span<const FourCC> path = {});
// The same, as text lines.
void dump_children(const FileView& file, std::uint64_t start, std::uint64_t end,
                   std::size_t depth, std::ostream& out, Mode mode = Mode::plain);

// Lists the contents of the container `box` (its line already printed), its
// children at box.depth + 1: a `meta` skips its 4 bytes of version and flags
// unless it is QuickTime-style (`hdlr` first), and with Mode::all its item
// lists are named by its `keys`. The box's end is clamped to the readable end.
void dump_contents(const FileView& file, const BoxRecord& box, Printer& out, Mode mode);

// Where the children of a container of `type` with the payload
// file[payload_start, box_end) start: a full meta's 4 bytes of version and
// flags are passed over.
std::uint64_t children_start(const FileView& file, std::string_view type,
                             std::uint64_t payload_start, std::uint64_t box_end);

// The header of the box at `pos` when the whole box lies inside [pos, end), else
// nothing. `end` <= the readable end. A size field of 1 without room for its
// 64-bit size inside the range is refused before the wide field is read.
std::optional<BoxHeader> header_within(const FileView& file, std::uint64_t pos,
                                       std::uint64_t end);

// The type bytes as the listing shows them: 0x20..0x7E kept, 0xA9 as '@',
// anything else as '?'.
std::string type_text(const FourCC& type);

}  // namespace boxwalk

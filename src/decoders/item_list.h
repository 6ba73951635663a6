// item_list.h: the entries of an `ilst` item list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// One record per item of the `ilst` payload file[payload_start, box_end), at
// depth + 1. A malformed item ends the list silently; with Mode::all it gets a
// malformed report, an item that reaches past the list is listed as far as its
// bytes go (marked with how far it overruns), a child of an item that does not
// fit in it is reported below the item, and in the list of an `ilst` that is
// itself `cut` short, 1 to 7 bytes at its end are reported. `keys` are the file
// offsets of the enclosing meta's `keys` entries (see key_entries): an item
// whose type, as a number, is a 1-based index into them is named by that key.
// `path` is the types down to the `ilst`. With Mode::all every `data` value of
// an item is decoded (decode_item_value).
void list_items(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
                std::size_t depth, Printer& out, std::span<const std::uint64_t> keys = {},
                std::span<const FourCC> path = {}, Mode mode = Mode::plain, bool cut = false);

}  // namespace boxwalk

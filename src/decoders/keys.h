// keys.h: the entries of a `keys` box, which name the items of a QuickTime
// metadata item list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// The file offsets of the entries of the `keys` payload file[payload_start,
// box_end): 4 bytes of version and flags, a 32-bit count, then entries of a
// 32-bit size (header included), a 4-byte namespace and the name. Stops after
// `count` entries or when fewer than 8 bytes are left; an entry below 8 bytes or
// running past the payload ends the list, and `malformed` gets its offset from
// the payload start and its size. box_end <= the end of the file.
std::vector<std::uint64_t> key_entries(
    const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
    std::optional<std::pair<std::uint64_t, std::uint64_t>>* malformed = nullptr);

// The name bytes of the `keys` entry at `entry` (one that key_entries found whole).
Bytes key_name(const FileView& file, std::uint64_t entry);

// How many bytes of a key name an item's label shows: at most PREVIEW_LIMIT,
// backed off (by at most three bytes) to the start of a character it would split.
std::size_t key_label_length(Bytes name);

// One record per `keys` entry at depth + 1, and a report for an entry that ends
// the list. `path` is the types down to the `keys` box.
void list_keys(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
               std::size_t depth, Printer& out, std::span<const FourCC> path = {});

}  // namespace boxwalk

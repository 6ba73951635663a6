// xtra.h: the tag entries of an `Xtra` block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// One record per tag entry of the `Xtra` payload of `length` bytes at
// `payload_start`, at depth + 1. A malformed entry gets a report and ends the
// block. The payload lies in the file.
// With Mode::all each first value is also decoded (decode_xtra_value).
// `path` is the types down to the `Xtra` box.
void list_xtra(const FileView& file, std::uint64_t payload_start, std::uint64_t length,
               std::size_t depth, Printer& out, Mode mode = Mode::plain,
               std::span<const FourCC> path = {});

// A first value of `type` with the bytes `data`, with how it reads (its kind,
// and its text, integer or the bytes shown in hex); `offset` is where `data` lies.
XtraValue xtra_value(std::uint16_t type, std::uint64_t offset, Bytes data);

// The fields of a value of `type`, or none when the type is not one of these
// or its bytes do not fit it:
//   8 text (UTF-16LE)   19 value (64-bit integer)   11 value (boolean, 2 or 4 bytes)
//   21 date (FILETIME, ISO 8601 UTC)   72 guid (canonical form)
std::vector<Field> decode_xtra_value(std::uint16_t type, Bytes data);

}  // namespace boxwalk

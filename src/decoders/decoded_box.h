// decoded_box.h: what the decoders of tracks, codecs and fragments return, and
// the small readers they share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"
#include "decoders/value_forms.h"

namespace boxwalk {

// One numbered entry of a decoded box (an edit, a reference, a sample entry),
// `offset` from the start of the box's payload. Boxes nested in the entry lie
// in [children_at, children_end) of the payload when children_end > children_at.
struct DecodedEntry {
  std::uint64_t offset = 0;
  std::vector<Field> fields;
  std::uint64_t children_at = 0;
  std::uint64_t children_end = 0;
};

// A decoded box: the fields of its own line, its entries one level below, and
// where in its payload child boxes start (dref), if it has any.
struct DecodedBox {
  std::vector<Field> fields;
  std::vector<DecodedEntry> entries;
  std::optional<std::uint64_t> children_at;
  // A table of entries with no boxes in them, numbered after `entries`: the
  // i-th (from 0) is decoded only when it is told, so that a table with an
  // entry per fragment costs one entry's memory. It reads the payload the
  // decoder was given, and is called only while that is valid.
  std::uint64_t table_count = 0;
  std::function<DecodedEntry(std::uint64_t)> table_entry;
};

// Reads MSB-first bit fields of a byte span; past the end it yields zeros and
// remembers that it ran out, so a run of reads is checked once.
class BitReader {
 public:
  explicit BitReader(Bytes bytes) : bytes_(bytes) {}
  std::uint64_t bits(unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      const std::uint64_t byte = pos_ / 8;
      if (byte >= bytes_.size()) {
        short_ = true;
        value <<= 1;
      } else {
        const unsigned bit = 7u - static_cast<unsigned>(pos_ % 8);
        value = value << 1 | ((static_cast<unsigned>(byte_at(bytes_, byte)) >> bit) & 1u);
      }
      ++pos_;
    }
    return value;
  }
  bool flag() { return bits(1) != 0; }
  bool ran_out() const { return short_; }
  std::uint64_t position() const { return pos_; }

 private:
  Bytes bytes_;
  std::uint64_t pos_ = 0;
  bool short_ = false;
};

// `value` / 10^`places` as an exact decimal with no trailing zeros: (125, 2) -> "1.25".
std::string decimal_text(std::int64_t value, unsigned places);

// A signed 8.8 fixed-point number in decimal, exactly: "1", "-0.5".
std::string fixed_8_8_text(std::int16_t value);

// The four bytes at `pos` as a box type, as the listing shows types.
std::string fourcc_text(Bytes bytes, std::uint64_t pos);

}  // namespace boxwalk

// xtra.cpp: the tag entries of an `Xtra` block.
#include "decoders/xtra.h"

#include <algorithm>
#include <vector>

#include "text/text.h"
#include "decoders/value_forms.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// Entry layout, offsets from the entry start (big-endian):
//   size:u32 name_length:u32 name[L] count:u32 value_size:u32 value_type:u16 data[S-6]
constexpr std::uint64_t ENTRY_MIN = 12;

// The UTF-16LE text of a type 8 value: an odd last byte is ignored and one
// final NUL unit dropped.
std::string xtra_text(Bytes data) {
  std::vector<std::uint16_t> units(data.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  // One terminating NUL unit is optional and dropped; any other NUL is text.
  if (!units.empty() && units.back() == 0) units.pop_back();
  return decode_utf16(units);
}

// The little-endian 64-bit integer of a type 19 value, when it is 8 bytes long.
std::optional<std::uint64_t> xtra_integer(Bytes data) {
  if (data.size() != 8) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = value << 8 | data[i];
  return value;
}

// The first value record of the entry at `off` of `entry_size` bytes, when it
// is there: `r` reads the entry and stands after its value count.
std::optional<XtraValue> first_value(const ByteRun& payload, std::uint64_t off, ByteReader& r,
                                     std::uint64_t entry_size, std::uint64_t name_length,
                                     std::uint32_t count) {
  if (count == 0 || entry_size < name_length + 18) return std::nullopt;
  const std::uint64_t value_size = r.u32();
  if (value_size < 6 || name_length + 12 + value_size > entry_size) return std::nullopt;
  const std::uint16_t type = r.u16();
  const std::uint64_t data_at = r.position();
  const Bytes data = r.bytes(value_size - 6);
  if (r.ran_out()) return std::nullopt;
  return xtra_value(type, payload.offset + off + data_at, data);
}

void report(Printer& out, ReportRecord::Kind kind, std::size_t depth, std::uint64_t payload_start,
            std::uint64_t off, std::optional<std::uint64_t> size, std::span<const FourCC> path) {
  ReportRecord record;
  record.kind = kind;
  record.depth = depth;
  record.offset = off;
  record.file_offset = payload_start + off;
  record.size = size;
  record.path = path;
  out.report(record);
}

}  // namespace

void list_xtra(const FileView& file, std::uint64_t payload_start, std::uint64_t length,
               std::size_t depth, Printer& out, Mode mode, std::span<const FourCC> path) {
  if (!file.holds(payload_start, length)) return;
  const ByteRun payload{payload_start, file.bytes(payload_start, length)};
  // Each check below keeps the reads after it inside the entry, and so the payload.
  ByteReader r(payload.bytes);
  while (r.has(8)) {
    const std::uint64_t off = r.position();
    const std::uint64_t entry_size = r.u32();
    if (entry_size < ENTRY_MIN || !fits(length, off, entry_size)) {
      report(out, ReportRecord::Kind::malformed_xtra_entry, depth + 1, payload_start, off,
             entry_size, path);
      return;
    }
    ByteReader entry(bytes_at(payload.bytes, off, entry_size));
    entry.skip(4);  // its size
    const std::uint64_t name_length = entry.u32();
    if (name_length > entry_size - 12) {
      report(out, ReportRecord::Kind::malformed_xtra_tag, depth + 1, payload_start, off,
             std::nullopt, path);
      return;
    }
    const Bytes name = entry.bytes(name_length);
    const std::uint32_t count = entry.u32();
    const auto value = first_value(payload, off, entry, entry_size, name_length, count);
    const std::vector<Field> decoded = mode == Mode::all && value
                                           ? decode_xtra_value(value->type, value->data.bytes)
                                           : std::vector<Field>();
    out.xtra_tag(XtraRecord{depth + 1, off, payload_start + off, entry_size,
                            {payload_start + off + 8, name}, count, value, decoded});
    r.seek(off + entry_size);
  }
}

std::vector<Field> decode_xtra_value(std::uint16_t type, Bytes data) {
  switch (type) {
    case 8:
      return {Field::of_text("text", xtra_text(data))};
    case 19:
      if (const auto value = xtra_integer(data)) return {Field::of_number("value", *value)};
      return {};
    case 11:
      if (data.size() != 2 && data.size() != 4) return {};
      return {Field::of_boolean("value", std::any_of(data.begin(), data.end(),
                                                     [](std::uint8_t b) { return b != 0; }))};
    case 21:
      if (const auto value = xtra_integer(data)) return {Field::of_word("date", filetime_text(*value))};
      return {};
    case 72:
      if (data.size() != 16) return {};
      return {Field::of_word("guid", uuid_text(data, true))};
    default:
      return {};
  }
}

XtraValue xtra_value(std::uint16_t type, std::uint64_t offset, Bytes data) {
  XtraValue value{type, {offset, data}, XtraValue::Kind::other, {}, 0, {}};
  if (type == 8) {
    value.kind = XtraValue::Kind::text;
    value.text = xtra_text(data);
  } else if (type == 19 && xtra_integer(data)) {
    value.kind = XtraValue::Kind::integer;
    value.integer = *xtra_integer(data);
  } else if (type == 19 || type == 21) {
    value.kind = type == 19 ? XtraValue::Kind::integer_wrong_length : XtraValue::Kind::date;
    value.hex = data;
  } else {
    value.hex = data.first(std::min<std::size_t>(data.size(), 32));
  }
  return value;
}

}  // namespace boxwalk

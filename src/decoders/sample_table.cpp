// sample_table.cpp: entry counts of the sample tables and media boxes.
#include "decoders/sample_table.h"

#include <algorithm>
#include <array>

#include "walk/box_types.h"
#include "decoders/value_forms.h"
#include "walk/byte_reader.h"

namespace boxwalk {

namespace {

// Tables laid out as version and flags, a 32-bit count, then entries of a
// fixed size.
struct FixedTable {
  FourCC type;
  std::uint64_t entry_size;
};
constexpr std::array<FixedTable, 6> FIXED_TABLES = {{{"stts"_4cc, 8},
                                                     {"stsc"_4cc, 12},
                                                     {"stco"_4cc, 4},
                                                     {"co64"_4cc, 8},
                                                     {"stss"_4cc, 4},
                                                     {"ctts"_4cc, 8}}};

// `count` entries of `size` bytes fit in `available` bytes.
bool entries_fit(std::uint64_t count, std::uint64_t size, std::uint64_t available) {
  return size == 0 || count <= available / size;
}

std::vector<Field> entries(std::uint64_t count) { return {Field::of_number("entries", count)}; }

}  // namespace

std::optional<std::vector<Field>> decode_sample_table(const FourCC& type, Bytes payload) {
  return decode_sample_table(type, payload, payload.size());
}

std::optional<std::vector<Field>> decode_sample_table(const FourCC& type, Bytes head,
                                                      std::uint64_t length) {
  if (length < head.size()) return std::nullopt;
  ByteReader r(head);
  // What the payload holds past the fields read so far (the head may stop before its end).
  const auto left = [&] { return length - r.position(); };
  const std::uint8_t version = r.u8();
  r.skip(3);  // flags
  if (r.ran_out()) return std::nullopt;
  for (const FixedTable& table : FIXED_TABLES) {
    if (table.type != type) continue;
    const std::uint32_t count = r.u32();
    if (r.ran_out() || !entries_fit(count, table.entry_size, left())) return std::nullopt;
    return entries(count);
  }
  if (type == "sdtp"_4cc) return std::vector<Field>{Field::of_number("samples", left())};
  if (type == "stsz"_4cc) {
    const std::uint32_t sample_size = r.u32();
    const std::uint32_t count = r.u32();
    if (r.ran_out()) return std::nullopt;
    if (sample_size == 0 && !entries_fit(count, 4, left())) return std::nullopt;
    std::vector<Field> fields{Field::of_number("samples", count)};
    if (sample_size != 0) fields.push_back(Field::of_number("sample_size", sample_size));
    return fields;
  }
  if (type == "stz2"_4cc) {
    r.skip(3);  // reserved
    const std::uint64_t field_size = r.u8();
    const std::uint32_t count = r.u32();
    if (r.ran_out() || (field_size != 4 && field_size != 8 && field_size != 16)) return std::nullopt;
    // Samples of 4 bits come two to a byte.
    if ((std::uint64_t{count} * field_size + 7) / 8 > left()) return std::nullopt;
    return std::vector<Field>{Field::of_number("samples", count)};
  }
  if (type == "sgpd"_4cc || type == "sbgp"_4cc) {
    const FourCC grouping = r.fourcc();
    std::uint64_t entry_size = 8;  // sbgp: sample count and group index
    if (type == "sbgp"_4cc) {
      if (version == 1) r.skip(4);  // grouping type parameter
    } else {
      if (version >= 1) r.skip(4);  // default length
      if (version >= 2) r.skip(4);  // default sample description index
      entry_size = 0;               // descriptions vary in size
    }
    const std::uint32_t count = r.u32();
    if (r.ran_out() || !entries_fit(count, entry_size, left())) return std::nullopt;
    std::vector<Field> fields;
    fields.push_back(Field::of_text("grouping", type_text(grouping)));
    fields.push_back(Field::of_number("entries", count));
    return fields;
  }
  return std::nullopt;
}

std::optional<std::vector<SampleEntry>> sample_entries(Bytes payload) {
  ByteReader r(payload);
  r.skip(4);  // version and flags
  const std::uint32_t count = r.u32();
  if (r.ran_out()) return std::nullopt;
  std::vector<SampleEntry> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    SampleEntry entry;
    entry.offset = r.position();
    const std::uint32_t size = r.u32();
    entry.format = r.fourcc();
    r.seek(entry.offset);
    r.skip(size);
    if (r.ran_out() || size < 8) return std::nullopt;
    out.push_back(entry);
  }
  return out;
}

}  // namespace boxwalk

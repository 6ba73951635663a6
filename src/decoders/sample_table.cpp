// sample_table.cpp: entry counts of the sample tables and media boxes.
#include "decoders/sample_table.h"

#include <algorithm>
#include <array>

#include "walk/box_types.h"
#include "decoders/value_forms.h"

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
  if (payload.size() < 4) return std::nullopt;
  const std::uint8_t version = payload[0];
  const std::uint64_t size = payload.size();
  for (const FixedTable& table : FIXED_TABLES) {
    if (table.type != type) continue;
    const auto count = read_u32_be(payload, 4);
    if (!count || !entries_fit(*count, table.entry_size, size - 8)) return std::nullopt;
    return entries(*count);
  }
  if (type == "sdtp"_4cc) return std::vector<Field>{Field::of_number("samples", size - 4)};
  if (type == "stsz"_4cc) {
    const auto sample_size = read_u32_be(payload, 4);
    const auto count = read_u32_be(payload, 8);
    if (!sample_size || !count) return std::nullopt;
    if (*sample_size == 0 && !entries_fit(*count, 4, size - 12)) return std::nullopt;
    std::vector<Field> fields{Field::of_number("samples", *count)};
    if (*sample_size != 0) fields.push_back(Field::of_number("sample_size", *sample_size));
    return fields;
  }
  if (type == "stz2"_4cc) {
    const std::uint64_t field_size = payload.size() >= 8 ? payload[7] : 0u;
    const auto count = read_u32_be(payload, 8);
    if (!count || (field_size != 4 && field_size != 8 && field_size != 16)) return std::nullopt;
    // Samples of 4 bits come two to a byte.
    if ((std::uint64_t{*count} * field_size + 7) / 8 > size - 12) return std::nullopt;
    return std::vector<Field>{Field::of_number("samples", *count)};
  }
  if (type == "sgpd"_4cc || type == "sbgp"_4cc) {
    if (size < 8) return std::nullopt;
    const FourCC grouping{payload[4], payload[5], payload[6], payload[7]};
    std::uint64_t count_at = 8;
    std::uint64_t entry_size = 8;  // sbgp: sample count and group index
    if (type == "sbgp"_4cc) {
      if (version == 1) count_at += 4;  // grouping type parameter
    } else {
      if (version >= 1) count_at += 4;  // default length
      if (version >= 2) count_at += 4;  // default sample description index
      entry_size = 0;                   // descriptions vary in size
    }
    const auto count = read_u32_be(payload, count_at);
    if (!count || !entries_fit(*count, entry_size, size - count_at - 4)) return std::nullopt;
    std::vector<Field> fields;
    fields.push_back(Field::of_text("grouping", type_text(grouping)));
    fields.push_back(Field::of_number("entries", *count));
    return fields;
  }
  return std::nullopt;
}

std::optional<std::vector<SampleEntry>> sample_entries(Bytes payload) {
  const auto count = read_u32_be(payload, 4);
  if (!count) return std::nullopt;
  std::vector<SampleEntry> out;
  std::uint64_t pos = 8;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto size = read_u32_be(payload, pos);
    if (!size || *size < 8 || !fits(payload.size(), pos, *size)) return std::nullopt;
    SampleEntry entry;
    entry.offset = pos;
    for (std::size_t k = 0; k < 4; ++k) entry.format[k] = byte_at(payload, pos + 4 + k);
    out.push_back(entry);
    pos += *size;
  }
  return out;
}

}  // namespace boxwalk

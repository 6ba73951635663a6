// sample_table.cpp: entry counts of the sample tables and media boxes.
#include "sample_table.h"

#include <algorithm>
#include <array>

#include "dump.h"
#include "value_forms.h"

namespace boxwalk {

namespace {

// Tables laid out as version and flags, a 32-bit count, then entries of a
// fixed size.
struct FixedTable {
  std::string_view type;
  std::uint64_t entry_size;
};
// Each fixed table's count sits at bytes 4 to 7 of the payload, after version and flags, so its
// entries take the payload's size less 8.
constexpr std::array<FixedTable, 6> FIXED_TABLES = {{{"stts", 8},
                                                     {"stsc", 12},
                                                     {"stco", 4},
                                                     {"co64", 8},
                                                     {"stss", 4},
                                                     {"ctts", 8}}};

// These types are sample tables too, but each needs its own layout code in decode_sample_table.
constexpr std::array<std::string_view, 5> OTHER_TYPES = {"stsz", "stz2", "sgpd", "sbgp", "sdtp"};

// `count` entries of `size` bytes fit in `available` bytes.
bool entries_fit(std::uint64_t count, std::uint64_t size, std::uint64_t available) {
  // Dividing instead of multiplying keeps a huge count from overflowing: 3 entries of 8 bytes in
  // 20 bytes gives 3 <= 2, false. A size of 0 stands for entries of varying size, which always
  // pass.
  return size == 0 || count <= available / size;
}

std::vector<Field> entries(std::uint64_t count) { return {Field::of_number("entries", count)}; }

}  // namespace

bool is_sample_table_type(std::string_view type) {
  return std::any_of(FIXED_TABLES.begin(), FIXED_TABLES.end(),
                     [&](const FixedTable& t) { return t.type == type; }) ||
         std::find(OTHER_TYPES.begin(), OTHER_TYPES.end(), type) != OTHER_TYPES.end();
}

std::optional<std::vector<Field>> decode_sample_table(std::string_view type, Bytes payload) {
  // Tables too short for a version and flags give no fields at all.
  if (payload.size() < 4) return std::nullopt;
  const std::uint8_t version = payload[0];
  const std::uint64_t size = payload.size();
  for (const FixedTable& table : FIXED_TABLES) {
    if (table.type != type) continue;
    const auto count = read_u32_be(payload, 4);
    if (!count || !entries_fit(*count, table.entry_size, size - 8)) return std::nullopt;
    return entries(*count);
  }
  // sdtp states no count: each byte after version and flags is one sample, so a 10-byte payload
  // gives 6.
  if (type == "sdtp") return std::vector<Field>{Field::of_number("samples", size - 4)};
  if (type == "stsz") {
    const auto sample_size = read_u32_be(payload, 4);
    const auto count = read_u32_be(payload, 8);
    if (!sample_size || !count) return std::nullopt;
    // Only a sample size of 0 is followed by one 4-byte size per sample; any other value is every
    // sample's size, and no table follows.
    if (*sample_size == 0 && !entries_fit(*count, 4, size - 12)) return std::nullopt;
    std::vector<Field> fields{Field::of_number("samples", *count)};
    if (*sample_size != 0) fields.push_back(Field::of_number("sample_size", *sample_size));
    return fields;
  }
  if (type == "stz2") {
    // The field size is the last byte of the 4 after version and flags; an unreadable one becomes
    // 0 and is rejected below.
    const std::uint64_t field_size = payload.size() >= 8 ? payload[7] : 0u;
    const auto count = read_u32_be(payload, 8);
    if (!count || (field_size != 4 && field_size != 8 && field_size != 16)) return std::nullopt;
    // Samples of 4 bits come two to a byte.
    if ((std::uint64_t{*count} * field_size + 7) / 8 > size - 12) return std::nullopt;
    return std::vector<Field>{Field::of_number("samples", *count)};
  }
  if (type == "sgpd" || type == "sbgp") {
    if (size < 8) return std::nullopt;
    const FourCC grouping{payload[4], payload[5], payload[6], payload[7]};
    // The count's position depends on the type and version: sgpd version 2 gives 8 + 4 + 4 = 16.
    std::uint64_t count_at = 8;
    std::uint64_t entry_size = 8;  // sbgp: sample count and group index
    if (type == "sbgp") {
      if (version == 1) count_at += 4;  // grouping type parameter
    } else {
      if (version >= 1) count_at += 4;  // default length
      if (version >= 2) count_at += 4;  // default sample description index
      entry_size = 0;                   // descriptions vary in size
    }
    const auto count = read_u32_be(payload, count_at);
    // The 4 subtracted are the count's own bytes.
    if (!count || !entries_fit(*count, entry_size, size - count_at - 4)) return std::nullopt;
    std::vector<Field> fields;
    fields.push_back(Field::of_text("grouping", type_text(grouping)));
    fields.push_back(Field::of_number("entries", *count));
    return fields;
  }
  return std::nullopt;
}

// Each sample entry is a box whose 32-bit size comes first; offsets are within the payload, not
// the file.
std::optional<std::vector<SampleEntry>> sample_entries(Bytes payload) {
  const auto count = read_u32_be(payload, 4);
  if (!count) return std::nullopt;
  std::vector<SampleEntry> out;
  std::uint64_t pos = 8;
  // Only the stated count is walked, so bytes after the last entry are ignored.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto size = read_u32_be(payload, pos);
    // One entry shorter than its own header, or reaching past the payload, rejects the whole list.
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

// user_text.cpp: QuickTime text entries and 3GPP asset boxes of a `udta`.
#include "decoders/user_text.h"

#include <algorithm>
#include <array>

#include "walk/box_types.h"
#include "text/text.h"
#include "decoders/value_forms.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// UTF-16BE units of `bytes` (an even count) as UTF-8.
std::string utf16be_text(Bytes bytes) {
  // Bytes pair high byte first. The integer division drops an odd last byte.
  std::vector<std::uint16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  return decode_utf16(units);
}

bool starts_with_bom(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF; }

// The text of a QuickTime entry under language `code`.
std::optional<std::string> quicktime_entry_text(Bytes text, std::uint16_t code) {
  // Trailing NULs are stripped before the checks. Code 0 text that is valid UTF-8 falls through to
  // the UTF-8 branch, because a FE byte is never valid UTF-8 and so the mark test cannot match it.
  text = without_trailing_nuls(text);
  if (code < 0x400 && !(code == 0 && is_valid_utf8(text))) return mac_roman_text(text);
  if (starts_with_bom(text)) {
    // The length including the mark must be even, so no half unit is left over.
    if (text.size() % 2 != 0) return std::nullopt;
    return utf16be_text(text.subspan(2));
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(text.begin(), text.end());
}

}  // namespace

// An entry header is 4 bytes, so the loop stops once fewer than 4 remain. Each value records the
// entry's absolute offset and its size of 4 plus the text length.
std::optional<std::vector<DecodedValue>> decode_quicktime_text(const ByteRun& payload) {
  const Bytes bytes = payload.bytes;
  std::vector<DecodedValue> values;
  ByteReader r(bytes);
  while (r.has(4)) {
    const std::uint64_t at = r.position();
    std::uint64_t length = r.u16();
    const std::uint16_t code = r.u16();
    if (!r.has(length)) {
      // Some writers count the entry's own 4 bytes.
      if (length < 4 || length > r.left() + 4) return std::nullopt;
      length -= 4;
    }
    const auto text = quicktime_entry_text(r.bytes(length), code);
    if (!text) return std::nullopt;
    values.push_back(DecodedValue{std::nullopt, payload.offset + at, 4 + length, bytes_at(bytes, at, 4 + length),
                                  {language_field(code), Field::of_text("text", *text)}});
  }
  const Bytes rest = r.rest();
  // At least one entry is needed, so an empty payload gives nothing.
  if (values.empty() || !std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
    return std::nullopt;
  }
  return values;
}

// A position past the end gives nothing. The result's end is an absolute position within `bytes`,
// so callers can seek to it directly.
std::optional<AssetString> read_asset_string(Bytes bytes, std::uint64_t pos) {
  if (pos > bytes.size()) return std::nullopt;
  const Bytes rest = bytes.subspan(static_cast<std::size_t>(pos));
  if (starts_with_bom(rest)) {
    // A mark and one NUL is how some writers store an empty text: 3 bytes, the
    // next field right after (a NUL unit there would begin no character).
    if (rest.size() >= 3 && rest[2] == 0 && (rest.size() == 3 || rest[3] == 0)) {
      return AssetString{"", pos + 3};
    }
    // Scans whole 2-byte units after the mark until a 00 00 unit. For example, FE FF 00 41 00 00
    // gives "A" and ends 6 bytes on. Without a terminator, the text runs to the end, and an odd
    // size is rejected.
    std::size_t end = 2;
    while (end + 1 < rest.size() && (rest[end] != 0 || rest[end + 1] != 0)) end += 2;
    const bool terminated = end + 1 < rest.size();
    if (!terminated && rest.size() % 2 != 0) return std::nullopt;
    return AssetString{utf16be_text(rest.subspan(2, end - 2)), pos + end + (terminated ? 2 : 0)};
  }
  // A UTF-8 string ends at its NUL, and end moves past the NUL only when one was found.
  const CString text = c_string(rest);
  if (!is_valid_utf8(text.text)) return std::nullopt;
  return AssetString{std::string(text.text.begin(), text.text.end()),
                     pos + text.text.size() + (text.terminated ? 1 : 0)};
}

// yrrc returns before any language is read. rtng and clsf read their extra fields before the
// language. The top bit of the language word is masked off before unpacking.
std::optional<std::vector<DecodedValue>> decode_3gpp_asset(const FourCC& type,
                                                           const ByteRun& payload) {
  const Bytes bytes = payload.bytes;
  std::vector<Field> fields;
  ByteReader r(bytes);
  r.skip(4);  // version and flags
  if (r.ran_out()) return std::nullopt;
  if (type == "yrrc"_4cc) {
    const std::uint16_t year = r.u16();
    if (r.ran_out()) return std::nullopt;
    return whole(payload, bytes.size(), {Field::of_number("year", year)});
  }
  if (type == "rtng"_4cc) {
    const FourCC entity = r.fourcc();
    const FourCC criteria = r.fourcc();
    fields.push_back(Field::of_text("entity", type_text(entity)));
    fields.push_back(Field::of_text("criteria", type_text(criteria)));
  } else if (type == "clsf"_4cc) {
    const FourCC entity = r.fourcc();
    const std::uint16_t table = r.u16();
    fields.push_back(Field::of_text("entity", type_text(entity)));
    fields.push_back(Field::of_number("table", table));
  }
  // Then most assets have a packed language.
  const Field lang = packed_language_field(static_cast<std::uint16_t>(r.u16() & 0x7FFF));
  if (r.ran_out()) return std::nullopt;
  if (type == "kywd"_4cc) {
    // Each keyword is a length byte followed by a string read only within its own bytes. Every
    // keyword becomes a separate value with its own offset and size. A count of 0 gives one value
    // holding only the language.
    const std::uint8_t count = r.u8();
    std::vector<DecodedValue> values;
    for (std::uint8_t i = 0; i < count; ++i) {
      const std::uint64_t at = r.position();
      const Bytes keyword = r.bytes(r.u8());
      if (r.ran_out()) return std::nullopt;
      const auto text = read_asset_string(keyword, 0);
      if (!text) return std::nullopt;
      values.push_back(DecodedValue{std::nullopt, payload.offset + at, 1u + keyword.size(),
                                    bytes_at(bytes, at, 1u + keyword.size()),
                                    {lang, Field::of_text("keyword", text->text)}});
    }
    if (r.ran_out()) return std::nullopt;
    if (values.empty()) return whole(payload, bytes.size(), {lang});
    return values;
  }
  fields.push_back(lang);
  const auto text = read_asset_string(bytes, r.position());
  if (!text) return std::nullopt;
  r.seek(text->end);
  if (type != "loci"_4cc) {
    fields.push_back(Field::of_text("text", text->text));
    // The track byte is read only when a byte remains after the title's terminator.
    if (type == "albm"_4cc && r.has(1)) fields.push_back(Field::of_number("track", r.u8()));
    return whole(payload, bytes.size(), std::move(fields));
  }
  fields.push_back(Field::of_text("name", text->text));
  // The role and coordinates are read before one ran_out check that covers them all. body and
  // notes then follow back to back, each starting at the end of the one before.
  const std::uint8_t role = r.u8();
  constexpr std::string_view COORDINATES[] = {"longitude", "latitude", "altitude"};
  std::array<std::int32_t, 3> coordinates{};
  for (std::int32_t& c : coordinates) c = r.i32();
  if (r.ran_out()) return std::nullopt;
  fields.push_back(Field::of_number("role", role));
  for (std::size_t i = 0; i < 3; ++i) {
    fields.push_back(Field::of_decimal(COORDINATES[i], fixed_16_16_text(coordinates[i])));
  }
  const auto body = read_asset_string(bytes, r.position());
  if (!body) return std::nullopt;
  const auto notes = read_asset_string(bytes, body->end);
  if (!notes) return std::nullopt;
  fields.push_back(Field::of_text("body", body->text));
  fields.push_back(Field::of_text("notes", notes->text));
  return whole(payload, bytes.size(), std::move(fields));
}

}  // namespace boxwalk

// user_text.cpp: QuickTime text entries and 3GPP asset boxes of a `udta`.
#include "decoders/user_text.h"

#include <algorithm>
#include <array>

#include "walk/box_types.h"
#include "print/text.h"
#include "decoders/value_forms.h"

namespace boxwalk {

namespace {

// UTF-16BE units of `bytes` (an even count) as UTF-8.
std::string utf16be_text(Bytes bytes) {
  std::vector<std::uint16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  return decode_utf16(units);
}

bool starts_with_bom(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF; }

// The text of a QuickTime entry under language `code`.
std::optional<std::string> quicktime_entry_text(Bytes text, std::uint16_t code) {
  text = without_trailing_nuls(text);
  if (code < 0x400 && !(code == 0 && is_valid_utf8(text))) return mac_roman_text(text);
  if (starts_with_bom(text)) {
    if (text.size() % 2 != 0) return std::nullopt;
    return utf16be_text(text.subspan(2));
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(text.begin(), text.end());
}

FourCC four_bytes(Bytes bytes, std::uint64_t pos) {
  return {byte_at(bytes, pos), byte_at(bytes, pos + 1), byte_at(bytes, pos + 2),
          byte_at(bytes, pos + 3)};
}

}  // namespace

std::optional<std::vector<DecodedValue>> decode_quicktime_text(const ByteRun& payload) {
  const Bytes bytes = payload.bytes;
  std::vector<DecodedValue> values;
  std::uint64_t pos = 0;
  while (fits(bytes.size(), pos, 4)) {
    std::uint64_t length = *read_u16_be(bytes, pos);
    const std::uint16_t code = *read_u16_be(bytes, pos + 2);
    std::uint64_t text_at = pos + 4;
    if (!fits(bytes.size(), text_at, length)) {
      // Some writers count the entry's own 4 bytes.
      if (length < 4 || !fits(bytes.size(), pos, length)) return std::nullopt;
      length -= 4;
    }
    const auto text = quicktime_entry_text(bytes_at(bytes, text_at, length), code);
    if (!text) return std::nullopt;
    values.push_back(DecodedValue{std::nullopt, payload.offset + pos, 4 + length,
                                  bytes_at(bytes, pos, 4 + length),
                                  {language_field(code), Field::of_text("text", *text)}});
    pos = text_at + length;
  }
  const Bytes rest = bytes.subspan(static_cast<std::size_t>(pos));
  if (values.empty() || !std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
    return std::nullopt;
  }
  return values;
}

std::optional<AssetString> read_asset_string(Bytes bytes, std::uint64_t pos) {
  if (pos > bytes.size()) return std::nullopt;
  const Bytes rest = bytes.subspan(static_cast<std::size_t>(pos));
  if (starts_with_bom(rest)) {
    // A mark and one NUL is how some writers store an empty text: 3 bytes, the
    // next field right after (a NUL unit there would begin no character).
    if (rest.size() >= 3 && rest[2] == 0 && (rest.size() == 3 || rest[3] == 0)) {
      return AssetString{"", pos + 3};
    }
    std::size_t end = 2;
    while (end + 1 < rest.size() && (rest[end] != 0 || rest[end + 1] != 0)) end += 2;
    const bool terminated = end + 1 < rest.size();
    if (!terminated && rest.size() % 2 != 0) return std::nullopt;
    return AssetString{utf16be_text(rest.subspan(2, end - 2)), pos + end + (terminated ? 2 : 0)};
  }
  const CString text = c_string(rest);
  if (!is_valid_utf8(text.text)) return std::nullopt;
  return AssetString{std::string(text.text.begin(), text.text.end()),
                     pos + text.text.size() + (text.terminated ? 1 : 0)};
}

std::optional<std::vector<DecodedValue>> decode_3gpp_asset(const FourCC& type,
                                                           const ByteRun& payload) {
  const Bytes bytes = payload.bytes;
  std::vector<Field> fields;
  // After the version and flags, most assets start with a packed language.
  const auto language = [&](std::uint64_t pos) -> std::optional<Field> {
    const auto code = read_u16_be(bytes, pos);
    if (!code) return std::nullopt;
    return packed_language_field(static_cast<std::uint16_t>(*code & 0x7FFF));
  };
  const auto whole = [&](std::vector<Field> f) {
    return std::vector<DecodedValue>{
        DecodedValue{std::nullopt, payload.offset, bytes.size(), bytes, std::move(f)}};
  };
  if (bytes.size() < 4) return std::nullopt;
  if (type == "yrrc"_4cc) {
    const auto year = read_u16_be(bytes, 4);
    if (!year) return std::nullopt;
    return whole({Field::of_number("year", *year)});
  }
  std::uint64_t pos = 4;
  if (type == "rtng"_4cc || type == "clsf"_4cc) {
    if (!fits(bytes.size(), pos, 8)) return std::nullopt;
    fields.push_back(Field::of_text("entity", type_text(four_bytes(bytes, pos))));
    if (type == "rtng"_4cc) {
      fields.push_back(Field::of_text("criteria", type_text(four_bytes(bytes, pos + 4))));
      pos += 8;
    } else {
      fields.push_back(Field::of_number("table", *read_u16_be(bytes, pos + 4)));
      pos += 6;
    }
  }
  auto lang = language(pos);
  if (!lang) return std::nullopt;
  pos += 2;
  if (type == "kywd"_4cc) {
    if (!fits(bytes.size(), pos, 1)) return std::nullopt;
    const std::uint8_t count = byte_at(bytes, pos++);
    std::vector<DecodedValue> values;
    for (std::uint8_t i = 0; i < count; ++i) {
      if (!fits(bytes.size(), pos, 1)) return std::nullopt;
      const std::uint8_t size = byte_at(bytes, pos);
      if (!fits(bytes.size(), pos + 1, size)) return std::nullopt;
      const Bytes keyword = bytes_at(bytes, pos + 1, size);
      const auto text = read_asset_string(keyword, 0);
      if (!text) return std::nullopt;
      values.push_back(DecodedValue{std::nullopt, payload.offset + pos, 1u + size,
                                    bytes_at(bytes, pos, 1u + size),
                                    {*lang, Field::of_text("keyword", text->text)}});
      pos += 1u + size;
    }
    if (values.empty()) return whole({*lang});
    return values;
  }
  fields.push_back(*lang);
  const auto text = read_asset_string(bytes, pos);
  if (!text) return std::nullopt;
  pos = text->end;
  if (type != "loci"_4cc) {
    fields.push_back(Field::of_text("text", text->text));
    if (type == "albm"_4cc && fits(bytes.size(), pos, 1)) {
      fields.push_back(Field::of_number("track", byte_at(bytes, pos)));
    }
    return whole(std::move(fields));
  }
  fields.push_back(Field::of_text("name", text->text));
  if (!fits(bytes.size(), pos, 13)) return std::nullopt;
  fields.push_back(Field::of_number("role", byte_at(bytes, pos)));
  constexpr std::string_view COORDINATES[] = {"longitude", "latitude", "altitude"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto raw = static_cast<std::int32_t>(*read_u32_be(bytes, pos + 1 + 4 * i));
    fields.push_back(Field::of_decimal(COORDINATES[i], fixed_16_16_text(raw)));
  }
  const auto body = read_asset_string(bytes, pos + 13);
  if (!body) return std::nullopt;
  const auto notes = read_asset_string(bytes, body->end);
  if (!notes) return std::nullopt;
  fields.push_back(Field::of_text("body", body->text));
  fields.push_back(Field::of_text("notes", notes->text));
  return whole(std::move(fields));
}

}  // namespace boxwalk

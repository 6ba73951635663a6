// track_headers.cpp: display matrices, edit lists, track and data references,
// media headers.
#include "decoders/track_headers.h"

#include <array>
#include <cstdlib>

#include "print/text.h"
#include "walk/box_types.h"

namespace boxwalk {

namespace {

constexpr std::int32_t ONE_16 = 0x10000;
constexpr std::int32_t ONE_30 = 0x40000000;

std::int32_t s32(Bytes b, std::uint64_t pos) { return static_cast<std::int32_t>(*read_u32_be(b, pos)); }

// The degrees clockwise of a 2x2 part made of 0 and +-1 that turns the x axis
// to (a, b) in y-down screen coordinates, or nothing.
std::optional<int> quarter_turn(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if (a == ONE_16 && b == 0 && c == 0 && d == ONE_16) return 0;
  if (a == 0 && b == ONE_16 && c == -ONE_16 && d == 0) return 90;
  if (a == -ONE_16 && b == 0 && c == 0 && d == -ONE_16) return 180;
  if (a == 0 && b == -ONE_16 && c == ONE_16 && d == 0) return 270;
  return std::nullopt;
}

std::string colour_text(Bytes b, std::uint64_t pos) {
  return std::to_string(*read_u16_be(b, pos)) + "," + std::to_string(*read_u16_be(b, pos + 2)) +
         "," + std::to_string(*read_u16_be(b, pos + 4));
}

std::string two_digits(std::uint32_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

std::vector<Field> matrix_fields(Bytes m) {
  std::array<std::int32_t, 9> v{};
  for (std::size_t i = 0; i < 9; ++i) v[i] = s32(m, 4 * i);
  if (v[2] == 0 && v[5] == 0 && v[8] == ONE_30) {
    if (const auto turn = quarter_turn(v[0], v[1], v[3], v[4])) {
      return {Field::of_number("rotation", static_cast<std::uint64_t>(*turn))};
    }
    // Flipped horizontally first: the rotation of the first row negated.
    if (const auto turn = quarter_turn(-v[0], -v[1], v[3], v[4])) {
      return {Field::of_number("rotation", static_cast<std::uint64_t>(*turn)),
              Field::of_boolean("mirror", true)};
    }
  }
  std::string text;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i != 0) text.push_back(',');
    const bool wide = i == 2 || i == 5 || i == 8;
    // u, v and w in 2.30, as the shortest decimal that reads back the same.
    text += wide ? double_text(v[i] / 1073741824.0) : fixed_16_16_text(v[i]);
  }
  return {Field::of_word("matrix", text)};
}

std::optional<DecodedBox> decode_edit_list(Bytes p) {
  if (p.size() < 8 || p[0] > 1) return std::nullopt;
  const bool wide = p[0] == 1;
  const std::uint32_t count = *read_u32_be(p, 4);
  const std::uint64_t size = wide ? 20 : 12;
  if (count > (p.size() - 8) / size) return std::nullopt;
  DecodedBox out;
  out.fields.push_back(Field::of_number("entries", count));
  for (std::uint64_t i = 0, pos = 8; i < count; ++i, pos += size) {
    std::uint64_t duration = 0;
    std::int64_t media_time = 0;
    if (wide) {
      duration = *read_u64_be(p, pos);
      media_time = static_cast<std::int64_t>(*read_u64_be(p, pos + 8));
    } else {
      duration = *read_u32_be(p, pos);
      media_time = s32(p, pos + 4);
    }
    DecodedEntry entry;
    entry.offset = pos;
    entry.fields = {Field::of_number("duration", duration), Field::of_signed("media_time", media_time)};
    if (media_time == -1) entry.fields.push_back(Field::of_boolean("empty", true));
    entry.fields.push_back(Field::of_decimal("rate", fixed_16_16_text(s32(p, pos + size - 4))));
    out.entries.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::vector<Field>> decode_track_reference(Bytes p) {
  if (p.size() % 4 != 0) return std::nullopt;
  std::string tracks;
  for (std::uint64_t pos = 0; pos < p.size(); pos += 4) {
    if (!tracks.empty()) tracks.push_back(',');
    tracks += std::to_string(*read_u32_be(p, pos));
  }
  return std::vector<Field>{Field::of_word("tracks", tracks.empty() ? "none" : tracks)};
}

std::optional<DecodedBox> decode_data_reference(Bytes p) {
  const auto count = read_u32_be(p, 4);
  if (!count || *count > (p.size() - 8) / 8) return std::nullopt;
  DecodedBox out;
  out.fields.push_back(Field::of_number("entries", *count));
  out.children_at = 8;
  return out;
}

std::optional<std::vector<Field>> decode_data_entry(const FourCC& type, Bytes p) {
  if (p.size() < 4) return std::nullopt;
  const bool self_contained = (p[3] & 1u) != 0;
  std::vector<Field> f{Field::of_boolean("self_contained", self_contained)};
  if (type == "alis"_4cc) {
    if (p.size() > 4) f.push_back(Field::of_number("alias_size", p.size() - 4));
    return f;
  }
  Bytes rest = p.subspan(4);
  const char* names[2] = {type == "urn "_4cc ? "name" : "location", "location"};
  for (int i = 0; i < (type == "urn "_4cc ? 2 : 1) && !rest.empty(); ++i) {
    const CString text = c_string(rest);
    if (!is_valid_utf8(text.text)) return std::nullopt;
    f.push_back(Field::of_text(names[i], std::string(text.text.begin(), text.text.end())));
    rest = rest.subspan(std::min(rest.size(), text.text.size() + 1));
  }
  return f;
}

std::optional<std::vector<Field>> decode_video_media_header(Bytes p) {
  if (p.size() < 12) return std::nullopt;
  return std::vector<Field>{Field::of_number("graphics_mode", *read_u16_be(p, 4)),
                            Field::of_word("opcolor", colour_text(p, 6))};
}

std::optional<std::vector<Field>> decode_sound_media_header(Bytes p) {
  if (p.size() < 6) return std::nullopt;
  return std::vector<Field>{
      Field::of_decimal("balance", fixed_8_8_text(static_cast<std::int16_t>(*read_u16_be(p, 4))))};
}

std::optional<std::vector<Field>> decode_base_media_info(Bytes p) {
  if (p.size() < 14) return std::nullopt;
  return std::vector<Field>{
      Field::of_number("graphics_mode", *read_u16_be(p, 4)),
      Field::of_word("opcolor", colour_text(p, 6)),
      Field::of_decimal("balance", fixed_8_8_text(static_cast<std::int16_t>(*read_u16_be(p, 12))))};
}

std::optional<std::vector<Field>> decode_timecode_media_info(Bytes p) {
  // version and flags, font, face, size, reserved, text and background
  // colours, a counted font name.
  if (p.size() < 25) return std::nullopt;
  const std::size_t length = p[24];
  if (p.size() < 25 + length) return std::nullopt;
  const Bytes name = p.subspan(25, length);
  return std::vector<Field>{Field::of_number("font", *read_u16_be(p, 4)),
                            Field::of_number("size", *read_u16_be(p, 8)),
                            Field::of_word("text_colour", colour_text(p, 12)),
                            Field::of_word("background", colour_text(p, 18)),
                            Field::of_text("font_name", is_valid_utf8(name)
                                                            ? std::string(name.begin(), name.end())
                                                            : mac_roman_text(name))};
}

std::string timecode_text(std::uint32_t frame_number, std::uint32_t frames, bool drop_frame) {
  if (frames == 0) return std::to_string(frame_number);
  std::uint64_t n = frame_number;
  if (drop_frame && (frames == 30 || frames == 60)) {
    // Two (four at 60) frame numbers dropped each minute, except each tenth.
    const std::uint64_t drop = frames / 15;
    const std::uint64_t per_ten = 600 * frames - 9 * drop;
    const std::uint64_t per_minute = 60 * frames - drop;
    const std::uint64_t tens = n / per_ten;
    const std::uint64_t rest = n % per_ten;
    n += 9 * drop * tens + (rest > drop ? drop * ((rest - drop) / per_minute) : 0);
  }
  const std::uint64_t ff = n % frames;
  const std::uint64_t seconds = n / frames;
  return two_digits(static_cast<std::uint32_t>(seconds / 3600 % 24)) + ":" +
         two_digits(static_cast<std::uint32_t>(seconds / 60 % 60)) + ":" +
         two_digits(static_cast<std::uint32_t>(seconds % 60)) + (drop_frame ? ";" : ":") +
         two_digits(static_cast<std::uint32_t>(ff));
}

}  // namespace boxwalk

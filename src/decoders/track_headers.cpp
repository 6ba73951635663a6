// track_headers.cpp: track headers and their display matrices, edit lists,
// track and data references, media headers.
#include "decoders/track_headers.h"

#include <array>
#include <cstdlib>

#include "decoders/media_header.h"
#include "decoders/value_forms.h"
#include "text/text.h"
#include "walk/box_types.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// ONE_16 is 1.0 in 16.16 fixed point and ONE_30 is 1.0 in 2.30, the two forms a display matrix
// mixes.
constexpr std::int32_t ONE_16 = 0x10000;
constexpr std::int32_t ONE_30 = 0x40000000;

// The degrees clockwise of a 2x2 part made of 0 and +-1 that turns the x axis
// to (a, b) in y-down screen coordinates, or nothing. Wide, so that the first
// row can be negated whatever the file holds (-2^31 among them).
std::optional<int> quarter_turn(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  // Each case matches one exact matrix, so any scaling or shear gives nothing. For example, a=0,
  // b=0x10000, c=-0x10000, d=0 maps the x axis to (0,1), which points down on screen, so the
  // result is 90.
  if (a == ONE_16 && b == 0 && c == 0 && d == ONE_16) return 0;
  if (a == 0 && b == ONE_16 && c == -ONE_16 && d == 0) return 90;
  if (a == -ONE_16 && b == 0 && c == 0 && d == -ONE_16) return 180;
  if (a == 0 && b == -ONE_16 && c == ONE_16 && d == 0) return 270;
  return std::nullopt;
}

// Three 16-bit components, red, green and blue.
std::string colour_text(ByteReader& r) {
  // Reads six bytes in the order red, green, blue and does not check for running out, so every
  // caller must test r.ran_out() afterwards.
  const std::uint16_t red = r.u16();
  const std::uint16_t green = r.u16();
  const std::uint16_t blue = r.u16();
  return std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue);
}

// Keeps only the last two decimal digits: 7 gives "07" and 123 gives "23". timecode_text wraps
// hours at 24 first, so its values already fit.
std::string two_digits(std::uint32_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

// A rotation is reported only when u and v are 0 and w is exactly 1.0. The translation x, y (v[6],
// v[7]) is never checked. For example, a=-0x10000, b=0, c=0, d=0x10000 fails the plain test, but
// negating the first row gives the identity, so the result is rotation=0 and mirror=true.
std::vector<Field> matrix_fields(Bytes m) {
  std::array<std::int32_t, 9> v{};
  ByteReader r(m);
  for (std::int32_t& value : v) value = r.i32();
  if (v[2] == 0 && v[5] == 0 && v[8] == ONE_30) {
    if (const auto turn = quarter_turn(v[0], v[1], v[3], v[4])) {
      return {Field::of_number("rotation", static_cast<std::uint64_t>(*turn))};
    }
    // Flipped horizontally first: the rotation of the first row negated.
    if (const auto turn = quarter_turn(-std::int64_t{v[0]}, -std::int64_t{v[1]}, v[3], v[4])) {
      return {Field::of_number("rotation", static_cast<std::uint64_t>(*turn)),
              Field::of_boolean("mirror", true)};
    }
  }
  // The fallback joins all nine values with commas. Indices 2, 5 and 8 are divided by 2^30, so
  // w=0x40000000 prints as 1; the rest print as 16.16.
  std::string text;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i != 0) text.push_back(',');
    const bool wide = i == 2 || i == 5 || i == 8;
    // u, v and w in 2.30, as the shortest decimal that reads back the same.
    text += wide ? double_text(v[i] / 1073741824.0) : fixed_16_16_text(v[i]);
  }
  return {Field::of_word("matrix", text)};
}

// read_header_times consumes version, flags and the created and modified times, and its `wide`
// decides whether the duration is 32 or 64 bits. Only a payload too short for track and duration
// gives nothing.
std::optional<std::vector<Field>> decode_track_header(Bytes payload, std::uint32_t movie_timescale) {
  ByteReader r(payload);
  const auto times = read_header_times(r);
  if (!times) return std::nullopt;
  // track ID, 4 reserved bytes, duration.
  const std::uint32_t track = r.u32();
  r.skip(4);
  const std::uint64_t duration = r.u32_or_u64(times->wide);
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> fields = header_time_fields(*times);
  fields.push_back(Field::of_number("track", track));
  fields.push_back(Field::of_number("duration", duration));
  // A timescale of 0 means the movie's timescale is unknown, so no seconds are given.
  if (movie_timescale != 0) {
    fields.push_back(Field::of_decimal("duration_seconds", seconds_text(duration, movie_timescale)));
  }
  // 8 reserved bytes, layer, alternate group, volume, 2 reserved, matrix, width, height.
  r.skip(8);
  const std::int16_t layer = r.i16();
  const std::int16_t alternate_group = r.i16();
  const std::int16_t volume = r.i16();
  r.skip(2);
  const Bytes matrix = r.bytes(36);
  const std::uint32_t width = r.fixed16_16();
  const std::uint32_t height = r.fixed16_16();
  // When the later fields do not fit, the fields gathered so far are returned without any part of
  // the rest.
  if (r.ran_out()) return fields;
  // Flag bits 0, 1 and 2 give enabled, in_movie and in_preview. Flags 3, for example, give true,
  // true and false.
  fields.push_back(Field::of_boolean("enabled", (times->flags & 1u) != 0));
  fields.push_back(Field::of_boolean("in_movie", (times->flags & 2u) != 0));
  fields.push_back(Field::of_boolean("in_preview", (times->flags & 4u) != 0));
  fields.push_back(Field::of_signed("layer", layer));
  fields.push_back(Field::of_signed("alternate_group", alternate_group));
  fields.push_back(Field::of_decimal("volume", fixed_8_8_text(volume)));
  fields.push_back(Field::of_decimal("width", fixed_16_16_text(static_cast<std::int32_t>(width))));
  fields.push_back(Field::of_decimal("height", fixed_16_16_text(static_cast<std::int32_t>(height))));
  for (Field& field : matrix_fields(matrix)) fields.push_back(std::move(field));
  return fields;
}

// A version 0 entry is 12 bytes (32-bit duration, 32-bit media time, 16.16 rate); a version 1
// entry is 20 bytes. The count is checked against the bytes left before the loop, so the reads
// inside it cannot run out. For example, 30 bytes left at version 0 allow at most 2 entries.
std::optional<DecodedBox> decode_edit_list(Bytes p, std::uint32_t movie_timescale) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  r.skip(3);
  const std::uint32_t count = r.u32();
  if (r.ran_out() || version > 1) return std::nullopt;
  const bool wide = version == 1;
  if (count > r.left() / (wide ? 20 : 12)) return std::nullopt;
  DecodedBox out;
  out.fields.push_back(Field::of_number("entries", count));
  for (std::uint64_t i = 0; i < count; ++i) {
    DecodedEntry entry;
    entry.offset = r.position();
    const std::uint64_t duration = r.u32_or_u64(wide);
    // The media time is signed in both widths, so -1 can mark an empty edit.
    const std::int64_t media_time = wide ? r.i64() : r.i32();
    const std::int32_t rate = r.i32();
    entry.fields = {Field::of_number("duration", duration)};
    if (movie_timescale != 0) {
      entry.fields.push_back(Field::of_decimal("duration_seconds", seconds_text(duration, movie_timescale)));
    }
    entry.fields.push_back(Field::of_signed("media_time", media_time));
    if (media_time == -1) entry.fields.push_back(Field::of_boolean("empty", true));
    // The rate is one 32-bit 16.16 value: 0x00010000 prints as 1.
    entry.fields.push_back(Field::of_decimal("rate", fixed_16_16_text(rate)));
    out.entries.push_back(std::move(entry));
  }
  return out;
}

// The payload must be a whole number of 32-bit track IDs. An empty payload gives tracks=none.
std::optional<std::vector<Field>> decode_track_reference(Bytes p) {
  if (p.size() % 4 != 0) return std::nullopt;
  std::string tracks;
  for (ByteReader r(p); r.left() > 0;) {
    if (!tracks.empty()) tracks.push_back(',');
    tracks += std::to_string(r.u32());
  }
  return std::vector<Field>{Field::of_word("tracks", tracks.empty() ? "none" : tracks)};
}

// After 4 bytes of version and flags and the count, each entry is a box of at least 8 bytes, so a
// count above left/8 cannot fit. children_at (8) is where the walker reads the entries as child
// boxes.
std::optional<DecodedBox> decode_data_reference(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint32_t count = r.u32();
  if (r.ran_out() || count > r.left() / 8) return std::nullopt;
  DecodedBox out;
  out.fields.push_back(Field::of_number("entries", count));
  out.children_at = r.position();
  return out;
}

// Version and flags are read as one word, and only its lowest bit, self-contained, is used.
std::optional<std::vector<Field>> decode_data_entry(const FourCC& type, Bytes p) {
  ByteReader r(p);
  const std::uint32_t flags = r.u32();  // and version
  if (r.ran_out()) return std::nullopt;
  const bool self_contained = (flags & 1u) != 0;
  std::vector<Field> f{Field::of_boolean("self_contained", self_contained)};
  Bytes rest = r.rest();
  // The alias record itself is not decoded; only its size is reported, and only when bytes remain.
  if (type == "alis"_4cc) {
    if (!rest.empty()) f.push_back(Field::of_number("alias_size", rest.size()));
    return f;
  }
  // A urn holds a name and then a location, a url only a location. The loop stops when the bytes
  // run out, so a self-contained url with no location yields only self_contained. Each string ends
  // at its NUL. The min keeps an unterminated last string from stepping past the end. For example,
  // urn bytes "ab\0cd" give name "ab" and location "cd".
  const char* names[2] = {type == "urn "_4cc ? "name" : "location", "location"};
  for (int i = 0; i < (type == "urn "_4cc ? 2 : 1) && !rest.empty(); ++i) {
    const CString text = c_string(rest);
    if (!is_valid_utf8(text.text)) return std::nullopt;
    f.push_back(Field::of_text(names[i], std::string(text.text.begin(), text.text.end())));
    rest = rest.subspan(std::min(rest.size(), text.text.size() + 1));
  }
  return f;
}

// vmhd needs 12 bytes: version and flags, the mode, then three colour components.
std::optional<std::vector<Field>> decode_video_media_header(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint16_t mode = r.u16();
  const std::string opcolor = colour_text(r);
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("graphics_mode", mode), Field::of_word("opcolor", opcolor)};
}

// The balance is signed 8.8, so a stored -256 reads as -1.
std::optional<std::vector<Field>> decode_sound_media_header(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::int16_t balance = r.i16();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_decimal("balance", fixed_8_8_text(balance))};
}

// gmin has the vmhd layout followed by a balance, 14 bytes in all.
std::optional<std::vector<Field>> decode_base_media_info(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint16_t mode = r.u16();
  const std::string opcolor = colour_text(r);
  const std::int16_t balance = r.i16();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("graphics_mode", mode), Field::of_word("opcolor", opcolor),
                            Field::of_decimal("balance", fixed_8_8_text(balance))};
}

// The font name is one length byte followed by that many bytes. It is decoded as UTF-8 when valid,
// else as Mac Roman.
std::optional<std::vector<Field>> decode_timecode_media_info(Bytes p) {
  // version and flags, font, face, size, reserved, text and background
  // colours, a counted font name.
  ByteReader r(p);
  r.skip(4);
  const std::uint16_t font = r.u16();
  r.skip(2);  // face
  const std::uint16_t size = r.u16();
  r.skip(2);
  const std::string text_colour = colour_text(r);
  const std::string background = colour_text(r);
  const Bytes name = r.bytes(r.u8());
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("font", font),
                            Field::of_number("size", size),
                            Field::of_word("text_colour", text_colour),
                            Field::of_word("background", background),
                            Field::of_text("font_name", is_valid_utf8(name)
                                                            ? std::string(name.begin(), name.end())
                                                            : mac_roman_text(name))};
}

// With 0 frames a second there is no way to split out seconds, so the raw number is returned. With
// drop_frame at any rate other than 30 or 60, no numbers are skipped, but ";" is still written.
std::string timecode_text(std::uint32_t frame_number, std::uint32_t frames, bool drop_frame) {
  if (frames == 0) return std::to_string(frame_number);
  std::uint64_t n = frame_number;
  if (drop_frame && (frames == 30 || frames == 60)) {
    // Two (four at 60) frame numbers dropped each minute, except each tenth.
    const std::uint64_t drop = frames / 15;
    // At 30 fps, drop=2, per_ten=17982 (real frames in ten minutes) and per_minute=1798.
    const std::uint64_t per_ten = 600 * frames - 9 * drop;
    const std::uint64_t per_minute = 60 * frames - drop;
    const std::uint64_t tens = n / per_ten;
    const std::uint64_t rest = n % per_ten;
    // Adds back the skipped numbers: 9*drop for each whole ten minutes, plus drop for each later
    // minute. For example, frame 1800 at 30 fps gives tens=0 and rest=1800, so n=1800+2*1=1802,
    // which prints as 00:01:00;02.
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

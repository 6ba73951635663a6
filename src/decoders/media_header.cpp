// media_header.cpp: the headers of movies, tracks and media, and handler references.
#include "decoders/media_header.h"

#include "walk/box_types.h"
#include "print/text.h"
#include "decoders/value_forms.h"
#include "decoders/decoded_box.h"
#include "decoders/names.h"
#include "decoders/track_headers.h"

namespace boxwalk {

namespace {

// The creation and modification times after the version and flags: 32 bits
// each in version 0, 64 in version 1 (`wide`), and where the field after them
// starts; nothing for another version or when they do not fit.
struct Times {
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
  std::uint64_t next = 0;  // offset of the field after the two times
  bool wide = false;       // version 1
};

std::optional<Times> read_times(Bytes payload) {
  if (payload.empty() || payload[0] > 1) return std::nullopt;
  Times t;
  t.wide = payload[0] == 1;
  if (t.wide) {
    const auto created = read_u64_be(payload, 4);
    const auto modified = read_u64_be(payload, 12);
    if (!created || !modified) return std::nullopt;
    t.created = *created;
    t.modified = *modified;
    t.next = 20;
  } else {
    const auto created = read_u32_be(payload, 4);
    const auto modified = read_u32_be(payload, 8);
    if (!created || !modified) return std::nullopt;
    t.created = *created;
    t.modified = *modified;
    t.next = 12;
  }
  return t;
}

std::optional<std::uint64_t> read_sized(Bytes payload, std::uint64_t pos, bool wide) {
  if (wide) return read_u64_be(payload, pos);
  const auto value = read_u32_be(payload, pos);
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

// A time of 0 is one the writer left unset, not midnight of 1904-01-01.
Field time_field(std::string_view name, std::uint64_t seconds) {
  return seconds == 0 ? Field::of_unset(name) : Field::of_word(name, time_since_1904(seconds));
}

std::vector<Field> time_fields(const Times& t) {
  return {time_field("created", t.created), time_field("modified", t.modified)};
}

// mvhd and mdhd: times, a 32-bit timescale, a duration as wide as the times.
std::optional<std::vector<Field>> timescale_and_duration(Bytes payload,
                                                         std::optional<Times>& times) {
  times = read_times(payload);
  if (!times) return std::nullopt;
  const auto timescale = read_u32_be(payload, times->next);
  const auto duration = read_sized(payload, times->next + 4, times->wide);
  if (!timescale || !duration) return std::nullopt;
  std::vector<Field> fields = time_fields(*times);
  fields.push_back(Field::of_number("timescale", *timescale));
  fields.push_back(Field::of_number("duration", *duration));
  if (*timescale != 0) fields.push_back(Field::of_decimal("duration_seconds", seconds_text(*duration, *timescale)));
  return fields;
}

}  // namespace

std::optional<std::vector<Field>> decode_movie_header(Bytes payload) {
  std::optional<Times> times;
  auto fields = timescale_and_duration(payload, times);
  if (!fields) return std::nullopt;
  // rate (16.16), volume (8.8), 10 reserved bytes, matrix, 24 bytes, next track ID.
  const std::uint64_t rate_at = times->next + 4 + (times->wide ? 8 : 4);
  const auto rate = read_u32_be(payload, rate_at);
  const auto volume = read_u16_be(payload, rate_at + 4);
  const auto next_track = read_u32_be(payload, rate_at + 4 + 2 + 10 + 36 + 24);
  if (rate && volume && next_track) {
    fields->push_back(Field::of_decimal("rate", fixed_16_16_text(static_cast<std::int32_t>(*rate))));
    fields->push_back(Field::of_decimal("volume", fixed_8_8_text(static_cast<std::int16_t>(*volume))));
    fields->push_back(Field::of_number("next_track", *next_track));
  }
  return fields;
}

std::optional<std::vector<Field>> decode_media_header(Bytes payload) {
  std::optional<Times> times;
  auto fields = timescale_and_duration(payload, times);
  if (!fields) return std::nullopt;
  const std::uint64_t language_at = times->next + 4 + (times->wide ? 8 : 4);
  const auto language = read_u16_be(payload, language_at);
  if (!language) return std::nullopt;
  fields->push_back(language_field(static_cast<std::uint16_t>(*language & 0x7FFF)));
  return fields;
}

std::optional<std::vector<Field>> decode_track_header(Bytes payload) {
  const auto times = read_times(payload);
  if (!times) return std::nullopt;
  // track ID, 4 reserved bytes, duration.
  const auto track = read_u32_be(payload, times->next);
  const auto duration = read_sized(payload, times->next + 8, times->wide);
  if (!track || !duration) return std::nullopt;
  std::vector<Field> fields = time_fields(*times);
  fields.push_back(Field::of_number("track", *track));
  fields.push_back(Field::of_number("duration", *duration));
  // 8 reserved bytes, layer, alternate group, volume, 2 reserved, matrix, width, height.
  const std::uint64_t rest = times->next + 8 + (times->wide ? 8 : 4) + 8;
  if (!fits(payload.size(), rest, 8 + 36 + 8)) return fields;
  const std::uint32_t flags = *read_u32_be(payload, 0) & 0xFFFFFFu;
  fields.push_back(Field::of_boolean("enabled", (flags & 1u) != 0));
  fields.push_back(Field::of_boolean("in_movie", (flags & 2u) != 0));
  fields.push_back(Field::of_boolean("in_preview", (flags & 4u) != 0));
  fields.push_back(Field::of_signed("layer", static_cast<std::int16_t>(*read_u16_be(payload, rest))));
  fields.push_back(
      Field::of_signed("alternate_group", static_cast<std::int16_t>(*read_u16_be(payload, rest + 2))));
  fields.push_back(
      Field::of_decimal("volume", fixed_8_8_text(static_cast<std::int16_t>(*read_u16_be(payload, rest + 4)))));
  fields.push_back(Field::of_decimal(
      "width", fixed_16_16_text(static_cast<std::int32_t>(*read_u32_be(payload, rest + 8 + 36)))));
  fields.push_back(Field::of_decimal(
      "height", fixed_16_16_text(static_cast<std::int32_t>(*read_u32_be(payload, rest + 8 + 40)))));
  for (Field& field : matrix_fields(payload.subspan(static_cast<std::size_t>(rest + 8), 36))) {
    fields.push_back(std::move(field));
  }
  return fields;
}

std::optional<std::vector<Field>> decode_handler(Bytes payload) {
  // version and flags, component type (pre_defined), handler type, 12 bytes, name.
  if (payload.size() < 24) return std::nullopt;
  const auto component = read_u32_be(payload, 4);
  FourCC handler{};
  FourCC component_type{};
  FourCC vendor{};
  for (std::size_t i = 0; i < 4; ++i) {
    component_type[i] = payload[4 + i];
    handler[i] = payload[8 + i];
    vendor[i] = payload[12 + i];
  }
  Bytes name = payload.subspan(24);
  if (!name.empty() && name[0] == name.size() - 1) {
    name = name.subspan(1);  // a counted (Pascal) string, as QuickTime writes it
  } else if (name.size() >= 2 && name[0] == name.size() - 2 && name.back() == 0) {
    name = name.subspan(1, name.size() - 2);  // counted, and one NUL after it
  } else {
    name = c_string(name).text;
  }
  if (!is_valid_utf8(name)) return std::nullopt;
  std::vector<Field> fields;
  if (component != 0u) fields.push_back(Field::of_text("component", type_text(component_type)));
  fields.push_back(Field::of_text("handler", type_text(handler)));
  if (const auto kind = handler_kind(type_text(handler))) fields.push_back(Field::of_text("kind", std::string(*kind)));
  if (read_u32_be(payload, 12) != 0u) fields.push_back(Field::of_text("vendor", type_text(vendor)));
  fields.push_back(Field::of_text("name", std::string(name.begin(), name.end())));
  return fields;
}

}  // namespace boxwalk

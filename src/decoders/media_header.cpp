// media_header.cpp: the headers of movies and media, and handler references.
#include "decoders/media_header.h"

#include "walk/box_types.h"
#include "text/text.h"
#include "decoders/value_forms.h"
#include "decoders/decoded_box.h"
#include "decoders/names.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

std::optional<HeaderTimes> read_header_times(ByteReader& r) {
  const std::uint8_t version = r.u8();
  HeaderTimes t;
  t.flags = r.u24();
  if (r.ran_out() || version > 1) return std::nullopt;
  t.wide = version == 1;
  t.created = r.u32_or_u64(t.wide);
  t.modified = r.u32_or_u64(t.wide);
  if (r.ran_out()) return std::nullopt;
  return t;
}

std::vector<Field> header_time_fields(const HeaderTimes& t) {
  // A time of 0 is one the writer left unset, not midnight of 1904-01-01.
  const auto time_field = [](std::string_view name, std::uint64_t seconds) {
    return seconds == 0 ? Field::of_unset(name) : Field::of_word(name, time_since_1904(seconds));
  };
  return {time_field("created", t.created), time_field("modified", t.modified)};
}

namespace {

// mvhd and mdhd: times, a 32-bit timescale, a duration as wide as the times.
std::optional<std::vector<Field>> timescale_and_duration(ByteReader& r) {
  const auto times = read_header_times(r);
  if (!times) return std::nullopt;
  const std::uint32_t timescale = r.u32();
  const std::uint64_t duration = r.u32_or_u64(times->wide);
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> fields = header_time_fields(*times);
  fields.push_back(Field::of_number("timescale", timescale));
  fields.push_back(Field::of_number("duration", duration));
  if (timescale != 0) fields.push_back(Field::of_decimal("duration_seconds", seconds_text(duration, timescale)));
  return fields;
}

}  // namespace

std::optional<std::vector<Field>> decode_movie_header(Bytes payload) {
  ByteReader r(payload);
  auto fields = timescale_and_duration(r);
  if (!fields) return std::nullopt;
  // rate (16.16), volume (8.8), 10 reserved bytes, matrix, 24 bytes, next track ID.
  const std::uint32_t rate = r.fixed16_16();
  const std::int16_t volume = r.i16();
  r.skip(10 + 36 + 24);
  const std::uint32_t next_track = r.u32();
  if (!r.ran_out()) {
    fields->push_back(Field::of_decimal("rate", fixed_16_16_text(static_cast<std::int32_t>(rate))));
    fields->push_back(Field::of_decimal("volume", fixed_8_8_text(volume)));
    fields->push_back(Field::of_number("next_track", next_track));
  }
  return fields;
}

std::optional<std::vector<Field>> decode_media_header(Bytes payload) {
  ByteReader r(payload);
  auto fields = timescale_and_duration(r);
  if (!fields) return std::nullopt;
  const std::uint16_t language = r.u16();
  if (r.ran_out()) return std::nullopt;
  fields->push_back(language_field(static_cast<std::uint16_t>(language & 0x7FFF)));
  return fields;
}

std::optional<std::vector<Field>> decode_handler(Bytes payload) {
  // version and flags, component type (pre_defined), handler type, 12 bytes
  // (a QuickTime vendor first), name.
  ByteReader r(payload);
  r.skip(4);
  const FourCC component_type = r.fourcc();
  const FourCC handler = r.fourcc();
  const FourCC vendor = r.fourcc();
  r.skip(8);
  if (r.ran_out()) return std::nullopt;
  Bytes name = r.rest();
  if (!name.empty() && name[0] == name.size() - 1) {
    name = name.subspan(1);  // a counted (Pascal) string, as QuickTime writes it
  } else if (name.size() >= 2 && name[0] == name.size() - 2 && name.back() == 0) {
    name = name.subspan(1, name.size() - 2);  // counted, and one NUL after it
  } else {
    name = c_string(name).text;
  }
  if (!is_valid_utf8(name)) return std::nullopt;
  std::vector<Field> fields;
  if (component_type != FourCC{}) fields.push_back(Field::of_text("component", type_text(component_type)));
  fields.push_back(Field::of_text("handler", type_text(handler)));
  if (const auto kind = handler_kind(type_text(handler))) fields.push_back(Field::of_text("kind", std::string(*kind)));
  if (vendor != FourCC{}) fields.push_back(Field::of_text("vendor", type_text(vendor)));
  fields.push_back(Field::of_text("name", std::string(name.begin(), name.end())));
  return fields;
}

}  // namespace boxwalk

// fragments.cpp: the boxes of fragmented files and streams.
#include "decoders/fragments.h"

#include <algorithm>
#include <array>

#include "decoders/value_forms.h"
#include "text/text.h"
#include "walk/box_types.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

using Fields = std::vector<Field>;

// A full box's version and its 24-bit flags.
struct FullHeader {
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
};
// The version is the first byte, and the flags are the low 24 bits of the same big-endian word.
// With fewer than four bytes, nothing can be read.
std::optional<FullHeader> full_header(Bytes p) {
  if (p.size() < 4) return std::nullopt;
  return FullHeader{p[0], *read_u32_be(p, 0) & 0xFFFFFFu};
}

// A NUL-terminated text; without its NUL it runs to the end and the reader fails.
std::optional<std::string> c_text(ByteReader& r) {
  // A reader already past the end gives nothing, so a text read after a failed read also fails.
  if (r.ran_out()) return std::nullopt;
  const std::uint64_t at = r.position();
  const CString text = c_string(r.rest());
  // c_string saw only the rest of the payload, so the reader moves the text's length from where it
  // started.
  r.seek(at + text.text.size());
  r.skip(1);  // the NUL, or past the end
  // Invalid UTF-8 gives nothing, though the reader has already moved past the text.
  if (!is_valid_utf8(text.text)) return std::nullopt;
  return std::string(text.text.begin(), text.text.end());
}

// A reader after the version and flags.
ByteReader after_header(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  return r;
}

// Decoders read every field without checking and test once here. Any read past the payload
// discards the whole result.
std::optional<DecodedBox> fields_only(Fields fields, const ByteReader& c) {
  if (c.ran_out()) return std::nullopt;
  DecodedBox out;
  out.fields = std::move(fields);
  return out;
}

// A default sample duration, also in seconds when its track's media timescale is known.
void add_duration(Fields& f, std::uint32_t duration, std::uint32_t media_timescale) {
  f.push_back(Field::of_number("duration", duration));
  if (media_timescale != 0) {
    f.push_back(Field::of_decimal("duration_seconds", seconds_text(duration, media_timescale)));
  }
}

// Fields are read in the box's layout order: 20 bytes after the version and flags.
std::optional<DecodedBox> trex(Bytes p, const FullHeader&, std::uint32_t media_timescale) {
  ByteReader c = after_header(p);
  Fields f{Field::of_number("track", c.u32()), Field::of_number("sample_description", c.u32())};
  add_duration(f, c.u32(), media_timescale);
  f.push_back(Field::of_number("size", c.u32()));
  f.push_back(Field::of_word("flags", sample_flags_text(static_cast<std::uint32_t>(c.u32()))));
  return fields_only(std::move(f), c);
}

// Optional fields appear in the order of their flag bits, so these tests must keep this order.
// With flags 0x0A, sample_description and then duration follow the track.
std::optional<DecodedBox> tfhd(Bytes p, const FullHeader& h, std::uint32_t media_timescale) {
  ByteReader c = after_header(p);
  Fields f{Field::of_number("track", c.u32())};
  if (h.flags & 0x1u) f.push_back(Field::of_number("base_data_offset", c.u64()));
  if (h.flags & 0x2u) f.push_back(Field::of_number("sample_description", c.u32()));
  if (h.flags & 0x8u) add_duration(f, c.u32(), media_timescale);
  if (h.flags & 0x10u) f.push_back(Field::of_number("size", c.u32()));
  if (h.flags & 0x20u) {
    f.push_back(Field::of_word("flags", sample_flags_text(static_cast<std::uint32_t>(c.u32()))));
  }
  // These two flags carry no data of their own.
  if (h.flags & 0x10000u) f.push_back(Field::of_boolean("duration_is_empty", true));
  if (h.flags & 0x20000u) f.push_back(Field::of_boolean("base_is_moof", true));
  return fields_only(std::move(f), c);
}

std::optional<DecodedBox> trun(Bytes p, const FullHeader& h, std::uint32_t media_timescale) {
  ByteReader c = after_header(p);
  const std::uint64_t count = c.u32();
  Fields f{Field::of_number("samples", count)};
  if (h.flags & 0x1u) {
    // The cast keeps an offset such as 0xFFFFFFF0 as -16.
    f.push_back(Field::of_signed("data_offset", static_cast<std::int32_t>(c.u32())));
  }
  if (h.flags & 0x4u) {
    f.push_back(Field::of_word("first_sample_flags",
                               sample_flags_text(static_cast<std::uint32_t>(c.u32()))));
  }
  // The fixed part must be whole before the per-sample table is sized.
  if (c.ran_out()) return std::nullopt;
  const bool has_duration = h.flags & 0x100u, has_size = h.flags & 0x200u;
  // Each per-sample field present takes 4 bytes. Flags 0x301 select duration and size, so 8 bytes
  // a sample, and 10 samples need 80 bytes.
  const std::uint64_t per_sample = 4u * ((has_duration ? 1u : 0u) + (has_size ? 1u : 0u) +
                                         ((h.flags & 0x400u) ? 1u : 0u) + ((h.flags & 0x800u) ? 1u : 0u));
  // The table must fit before any of it is read: its count is the writer's word.
  if (per_sample != 0 && count > c.left() / per_sample) return std::nullopt;
  std::uint64_t duration = 0, size = 0;
  // Only durations and sizes are summed. Flags and composition offsets are read to keep the reader
  // in step, then dropped. With no per-sample fields, nothing is read.
  for (std::uint64_t i = 0; i < count && per_sample != 0; ++i) {
    if (has_duration) duration += c.u32();
    if (has_size) size += c.u32();
    if (h.flags & 0x400u) c.u32();
    if (h.flags & 0x800u) c.u32();
  }
  // The totals cover the whole run. For example, 30 samples of 1001 give 30030, which is about
  // 1.001 seconds at timescale 30000.
  if (has_duration) f.push_back(Field::of_number("duration", duration));
  if (has_duration && media_timescale != 0) {
    f.push_back(Field::of_decimal("duration_seconds", seconds_text(duration, media_timescale)));
  }
  if (has_size) f.push_back(Field::of_number("size", size));
  return fields_only(std::move(f), c);
}

std::optional<DecodedBox> sidx(Bytes p, const FullHeader& h) {
  ByteReader c = after_header(p);
  // Version 1 widens the earliest time and the first offset to 64 bits.
  const bool wide = h.version >= 1;
  const std::uint32_t reference_id = c.u32();
  const std::uint32_t timescale = c.u32();
  const std::uint64_t earliest = c.u32_or_u64(wide);
  const std::uint64_t first_offset = c.u32_or_u64(wide);
  Fields f{Field::of_number("reference_id", reference_id), Field::of_number("timescale", timescale),
           Field::of_number("earliest_time", earliest)};
  // Times in the index's own timescale, also in seconds.
  if (timescale != 0) f.push_back(Field::of_decimal("earliest_time_seconds", seconds_text(earliest, timescale)));
  f.push_back(Field::of_number("first_offset", first_offset));
  // A reserved 16-bit field, read only to skip it.
  c.u16();
  const std::uint64_t count = c.u16();
  f.push_back(Field::of_number("references", count));
  // Each reference is 12 bytes. A count beyond what is left fails the whole box, so entries built
  // later never read past the payload.
  if (c.ran_out() || count > c.left() / 12) return std::nullopt;
  DecodedBox out;
  out.fields = std::move(f);
  // One reference per segment of a stream: decoded as each is told.
  out.table_count = count;
  // Entries are decoded on demand, by index, from the payload: entry i starts 12*i bytes after the
  // fixed part.
  out.table_entry = [p, first_at = c.position(), timescale](std::uint64_t i) {
    // The count was checked against the payload, so every entry is whole.
    ByteReader r(p);
    r.seek(first_at + 12 * i);
    DecodedEntry e;
    e.offset = r.position();
    const std::uint64_t first = r.u32();
    const std::uint64_t duration = r.u32();
    const std::uint64_t sap = r.u32();
    // The top bit of the first word is the reference type, and its low 31 bits are the size:
    // 0x80000100 is an index of 256 bytes.
    e.fields = {Field::of_word("type", (first >> 31) != 0 ? "index" : "media"),
                Field::of_number("size", first & 0x7FFFFFFFu), Field::of_number("duration", duration)};
    if (timescale != 0) e.fields.push_back(Field::of_decimal("duration_seconds", seconds_text(duration, timescale)));
    e.fields.push_back(Field::of_boolean("sap", (sap >> 31) != 0));
    // The SAP type (bits 28-30) and delta (low 28 bits) are shown when the starts-with-SAP bit is
    // set or the rest of the word is nonzero. 0x90000000 gives sap true, sap_type 1, sap_delta 0.
    if ((sap >> 31) != 0 || (sap & 0x7FFFFFFFu) != 0) {
      e.fields.push_back(Field::of_number("sap_type", (sap >> 28) & 7u));
      e.fields.push_back(Field::of_number("sap_delta", sap & 0x0FFFFFFFu));
    }
    return e;
  };
  return out;
}

std::optional<DecodedBox> tfra(Bytes p, const FullHeader& h) {
  ByteReader c = after_header(p);
  const std::uint64_t track = c.u32();
  const std::uint64_t lengths = c.u32();
  const std::uint64_t count = c.u32();
  const bool wide = h.version >= 1;
  // Each size is stored as its byte count minus one, in two bits. Lengths 0x15 give 2 bytes each
  // for traf, trun and sample.
  const std::uint64_t traf_size = ((lengths >> 4) & 3u) + 1;
  const std::uint64_t trun_size = ((lengths >> 2) & 3u) + 1;
  const std::uint64_t sample_size = (lengths & 3u) + 1;
  // An entry is at least 11 bytes (8 + 1 + 1 + 1), so the division below never divides by zero.
  // Version 0 with lengths 0x15 gives 14.
  const std::uint64_t entry_size = (wide ? 16 : 8) + traf_size + trun_size + sample_size;
  if (c.ran_out() || count > c.left() / entry_size) return std::nullopt;
  DecodedBox out;
  out.fields = {Field::of_number("track", track), Field::of_number("entries", count)};
  // One entry per fragment: decoded as each is told.
  out.table_count = count;
  out.table_entry = [p, first_at = c.position(), entry_size, wide, traf_size, trun_size,
                     sample_size](std::uint64_t i) {
    // The count was checked against the payload, so every entry is whole.
    ByteReader r(p);
    r.seek(first_at + entry_size * i);
    DecodedEntry e;
    e.offset = r.position();
    e.fields.reserve(5);
    e.fields.push_back(Field::of_number("time", r.u32_or_u64(wide)));
    e.fields.push_back(Field::of_number("moof_offset", r.u32_or_u64(wide)));
    // These three numbers take the widths decoded from `lengths`, 1 to 4 bytes each.
    e.fields.push_back(Field::of_number("traf", r.uint(traf_size)));
    e.fields.push_back(Field::of_number("trun", r.uint(trun_size)));
    e.fields.push_back(Field::of_number("sample", r.uint(sample_size)));
    return e;
  };
  return out;
}

// True for a message that reads as text: UTF-8 without control characters
// other than tab and line feed (a trailing NUL allowed).
bool is_text(Bytes message) {
  // One trailing NUL is allowed and not checked. A NUL anywhere else fails as a control character.
  if (!message.empty() && message.back() == 0) message = message.first(message.size() - 1);
  if (!is_valid_utf8(message)) return false;
  return std::none_of(message.begin(), message.end(),
                      [](std::uint8_t b) { return (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F; });
}

std::optional<DecodedBox> emsg(Bytes p, const FullHeader& h) {
  // Only versions 0 and 1 have a known layout.
  if (h.version > 1) return std::nullopt;
  ByteReader c = after_header(p);
  Fields f;
  if (h.version == 1) f.push_back(Field::of_number("version", 1));
  std::optional<std::string> scheme, value;
  std::uint64_t timescale = 0, time = 0, duration = 0, id = 0;
  // Version 0 puts the two texts first and uses a 32-bit time delta. Version 1 puts the numbers
  // first and uses a 64-bit time.
  if (h.version == 0) {
    scheme = c_text(c);
    value = c_text(c);
    timescale = c.u32();
    time = c.u32();
    duration = c.u32();
    id = c.u32();
  } else {
    timescale = c.u32();
    time = c.u64();
    duration = c.u32();
    id = c.u32();
    scheme = c_text(c);
    value = c_text(c);
  }
  // A text without a NUL, invalid UTF-8, or numbers past the end each discard the box.
  if (c.ran_out() || !scheme || !value) return std::nullopt;
  f.push_back(Field::of_text("scheme", *scheme));
  f.push_back(Field::of_text("event_value", *value));
  f.push_back(Field::of_number("timescale", timescale));
  f.push_back(Field::of_number(h.version == 0 ? "time_delta" : "time", time));
  f.push_back(Field::of_number("duration", duration));
  f.push_back(Field::of_number("id", id));
  const Bytes message = c.rest();
  if (!message.empty()) {
    // Text is shown without its trailing NUL. Otherwise the first 64 bytes are shown as hex, with
    // "..." when longer; message_size counts the whole message in both cases.
    if (is_text(message)) {
      const Bytes text = message.back() == 0 ? message.first(message.size() - 1) : message;
      f.push_back(Field::of_text("message", std::string(text.begin(), text.end())));
    } else {
      f.push_back(Field::of_word("message_hex", hex_text(message.first(std::min<std::size_t>(message.size(), 64))) +
                                                    (message.size() > 64 ? "..." : "")));
    }
  }
  f.push_back(Field::of_number("message_size", message.size()));
  return fields_only(std::move(f), c);
}

std::optional<DecodedBox> prft(Bytes p, const FullHeader& h) {
  ByteReader c = after_header(p);
  const std::uint64_t track = c.u32();
  const std::uint64_t ntp = c.u64();
  const std::uint64_t media_time = c.u32_or_u64(h.version >= 1);
  // NTP counts seconds since 1900 and 2^-32 fractions; the listing's times
  // count from 1970 in 100 ns ticks.
  const std::int64_t seconds = static_cast<std::int64_t>(ntp >> 32) - 2208988800;
  // Computes fraction times 10^7 over 2^32: 0x80000000, half a second, gives 5,000,000 ticks. The
  // product stays under 2^56, so it fits in 64 bits.
  const auto ticks = static_cast<std::uint32_t>(((ntp & 0xFFFFFFFFu) * 10'000'000) >> 32);
  Fields f{Field::of_number("track", track), Field::of_word("ntp_time", iso_time_utc(seconds, ticks)),
           Field::of_number("media_time", media_time)};
  // Flags are shown only when set.
  if (h.flags != 0) f.push_back(Field::of_number("flags", h.flags));
  return fields_only(std::move(f), c);
}

}  // namespace

// Always eight lowercase hex digits with leading zeros: 0x40 becomes "0x00000040".
std::string sample_flags_text(std::uint32_t flags) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(DIGITS[(flags >> shift) & 15u]);
  return text;
}

namespace {

// The decoder `decode` of a full box, handed its version and flags: nothing
// when the payload is too short to hold them.
template <auto decode, class... Times>
std::optional<DecodedBox> full_box(Bytes p, Times... times) {
  // Version and flags are parsed once here; `decode` then reads from byte 4 on, through
  // after_header.
  const auto h = full_header(p);
  if (!h) return std::nullopt;
  return decode(p, *h, times...);
}

// A full box of one time, 32 or 64 bits by its version (`name`), also in
// seconds when the timescale it counts in is known (`seconds_name`).
std::optional<DecodedBox> one_time(Bytes p, const FullHeader& h, std::string_view name,
                                   std::string_view seconds_name, std::uint32_t timescale) {
  ByteReader c = after_header(p);
  // Version 1 widens the time to 64 bits. With timescale 90000, a time of 180000 gives 2 seconds.
  const std::uint64_t time = c.u32_or_u64(h.version >= 1);
  Fields f{Field::of_number(name, time)};
  if (timescale != 0) f.push_back(Field::of_decimal(seconds_name, seconds_text(time, timescale)));
  return fields_only(std::move(f), c);
}

// A full box of one 32-bit number.
std::optional<DecodedBox> one_number(Bytes p, std::string_view name) {
  ByteReader c = after_header(p);
  // The number follows the version and flags, so a payload under 8 bytes fails.
  return fields_only({Field::of_number(name, c.u32())}, c);
}

std::optional<DecodedBox> mehd(Bytes p, const FullHeader& h, std::uint32_t movie_timescale) {
  // The fragment duration counts in the movie timescale, unlike tfdt's time, which counts in the
  // track's media timescale.
  return one_time(p, h, "fragment_duration", "fragment_duration_seconds", movie_timescale);
}
std::optional<DecodedBox> tfdt(Bytes p, const FullHeader& h, std::uint32_t media_timescale) {
  return one_time(p, h, "base_decode_time", "base_decode_time_seconds", media_timescale);
}
// Neither of these uses the version or flags.
std::optional<DecodedBox> mfhd(Bytes p, const FullHeader&) { return one_number(p, "sequence"); }
std::optional<DecodedBox> mfro(Bytes p, const FullHeader&) { return one_number(p, "size"); }

}  // namespace

// Each public decoder goes through full_box, so a payload under 4 bytes gives nothing before the
// box's own decoder runs.
std::optional<DecodedBox> decode_mehd(Bytes p, std::uint32_t movie_timescale) {
  return full_box<mehd>(p, movie_timescale);
}
std::optional<DecodedBox> decode_mfhd(Bytes p) { return full_box<mfhd>(p); }
std::optional<DecodedBox> decode_tfdt(Bytes p, std::uint32_t media_timescale) {
  return full_box<tfdt>(p, media_timescale);
}
std::optional<DecodedBox> decode_mfro(Bytes p) { return full_box<mfro>(p); }
std::optional<DecodedBox> decode_trex(Bytes p, std::uint32_t media_timescale) {
  return full_box<trex>(p, media_timescale);
}
std::optional<DecodedBox> decode_tfhd(Bytes p, std::uint32_t media_timescale) {
  return full_box<tfhd>(p, media_timescale);
}
// The timescale is used only for the seconds fields; 0 leaves them out.
std::optional<DecodedBox> decode_trun(Bytes p, std::uint32_t media_timescale) {
  return full_box<trun>(p, media_timescale);
}
std::optional<DecodedBox> decode_sidx(Bytes p) { return full_box<sidx>(p); }
std::optional<DecodedBox> decode_tfra(Bytes p) { return full_box<tfra>(p); }
std::optional<DecodedBox> decode_emsg(Bytes p) { return full_box<emsg>(p); }
std::optional<DecodedBox> decode_prft(Bytes p) { return full_box<prft>(p); }

}  // namespace boxwalk

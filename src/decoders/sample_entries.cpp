// sample_entries.cpp: the sample entries of an `stsd`.
#include "decoders/sample_entries.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoders/sample_table.h"
#include "decoders/value_forms.h"
#include "text/text.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

constexpr std::array<std::string_view, 40> VISUAL_FORMATS = {
    "avc1", "avc2", "avc3", "avc4", "hvc1", "hev1", "dvh1", "dvhe", "dva1", "dvav",
    "av01", "vp08", "vp09", "mp4v", "encv", "s263", "h263", "jpeg", "mjpa", "mjpb",
    "png ", "apch", "apcn", "apcs", "apco", "ap4h", "ap4x", "raw ", "yuv2", "2vuy",
    "v210", "dvc ", "dvcp", "mp2v", "mpeg", "vvc1", "vvi1", "mjp2", "rle ", "SVQ3"};

constexpr std::array<std::string_view, 30> AUDIO_FORMATS = {
    "mp4a", "enca", "Opus", "fLaC", "alac", "ac-3", "ec-3", "ac-4", "lpcm", "sowt",
    "twos", "in24", "in32", "fl32", "fl64", "ulaw", "alaw", "ima4", "samr", "sawb",
    ".mp3", "mp3 ", "dtsc", "dtsh", "dtsl", "dtse", "mha1", "mhm1", "ipcm", "fpcm"};

// Formats of text and metadata tracks, known without the track's handler.
constexpr std::array<std::string_view, 7> TEXT_FORMATS = {"tx3g", "wvtt", "stpp", "sbtt",
                                                          "text", "c608", "c708"};
constexpr std::array<std::string_view, 4> METADATA_FORMATS = {"mett", "metx", "mebx", "urim"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view format) {
  return std::find(list.begin(), list.end(), format) != list.end();
}

// A counted name of at most 31 bytes in a 32-byte field: UTF-8, else Mac OS Roman.
std::string compressor_name(Bytes field) {
  const std::size_t length = std::min<std::size_t>(field[0], 31);
  Bytes name = field.subspan(1, length);
  while (!name.empty() && name.back() == 0) name = name.first(name.size() - 1);
  if (is_valid_utf8(name)) return std::string(name.begin(), name.end());
  return mac_roman_text(name);
}

// The entry's reader stands after its format and data reference (at 16).
bool visual_fields(ByteReader& r, DecodedEntry& out) {
  r.skip(16);  // version, revision, vendor, temporal and spatial quality
  const std::uint16_t width = r.u16();
  const std::uint16_t height = r.u16();
  const std::uint32_t horizontal = r.fixed16_16();
  const std::uint32_t vertical = r.fixed16_16();
  r.skip(4);  // data size
  const std::uint16_t frames = r.u16();
  const Bytes compressor = r.bytes(32);
  const std::uint16_t depth = r.u16();
  r.skip(2);  // colour table
  if (r.ran_out()) return false;
  auto& f = out.fields;
  f.push_back(Field::of_number("width", width));
  f.push_back(Field::of_number("height", height));
  f.push_back(Field::of_decimal("horizontal_resolution", unsigned_16_16_text(horizontal)));
  f.push_back(Field::of_decimal("vertical_resolution", unsigned_16_16_text(vertical)));
  f.push_back(Field::of_number("frames", frames));
  f.push_back(Field::of_text("compressor", compressor_name(compressor)));
  f.push_back(Field::of_number("depth", depth));
  return true;
}

bool audio_fields(ByteReader& r, DecodedEntry& out) {
  const std::uint16_t version = r.u16();
  r.skip(2 + 4);  // revision, vendor
  const std::uint16_t channels = r.u16();
  const std::uint16_t sample_size = r.u16();
  r.skip(2 + 2);  // compression ID, packet size
  const std::uint32_t sample_rate = r.fixed16_16();
  if (r.ran_out()) return false;
  // A later version has a layout of its own: its boxes are not known to start anywhere.
  if (version > 2) {
    r.skip(r.left() + 1);
    return true;
  }
  auto& f = out.fields;
  if (version != 0) f.push_back(Field::of_number("version", version));
  if (version == 2) {
    r.skip(4);  // size of the structure
    const std::uint64_t bits = r.u64();
    const std::uint32_t wide_channels = r.u32();
    r.skip(4);  // always 0x7F000000
    const std::uint32_t bits_per_channel = r.u32();
    r.skip(4);  // format flags
    const std::uint32_t bytes_per_packet = r.u32();
    const std::uint32_t frames_per_packet = r.u32();
    if (r.ran_out()) return false;
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    f.push_back(Field::of_number("channels", wide_channels));
    f.push_back(Field::of_number("bits_per_channel", bits_per_channel));
    f.push_back(Field::of_decimal("sample_rate", double_text(rate)));
    f.push_back(Field::of_number("bytes_per_packet", bytes_per_packet));
    f.push_back(Field::of_number("frames_per_packet", frames_per_packet));
  } else {
    f.push_back(Field::of_number("channels", channels));
    f.push_back(Field::of_number("sample_size", sample_size));
    f.push_back(Field::of_decimal("sample_rate", unsigned_16_16_text(sample_rate)));
    if (version == 1) {
      const std::uint32_t samples_per_packet = r.u32();
      const std::uint32_t bytes_per_packet = r.u32();
      const std::uint32_t bytes_per_frame = r.u32();
      const std::uint32_t bytes_per_sample = r.u32();
      if (r.ran_out()) return false;
      f.push_back(Field::of_number("samples_per_packet", samples_per_packet));
      f.push_back(Field::of_number("bytes_per_packet", bytes_per_packet));
      f.push_back(Field::of_number("bytes_per_frame", bytes_per_frame));
      f.push_back(Field::of_number("bytes_per_sample", bytes_per_sample));
    }
  }
  return true;
}

// A NUL-terminated text field; nothing (the reader failed) when the entry ends first.
std::optional<std::string> c_string_field(ByteReader& r) {
  ByteReader ahead = r;
  const CString found = c_string(ahead.rest());
  if (!found.terminated) {
    r.skip(r.left() + 1);
    return std::nullopt;
  }
  r.skip(found.text.size() + 1);
  return decode_utf8_lossy(found.text);
}

// Text fields named `names`, in order, as far as they go; false when the entry ends first.
bool c_string_fields(ByteReader& r, std::initializer_list<std::string_view> names,
                     DecodedEntry& out) {
  for (const std::string_view name : names) {
    auto text = c_string_field(r);
    if (!text) return false;
    out.fields.push_back(Field::of_text(name, std::move(*text)));
  }
  return true;
}

// True when boxes of 8 bytes or more fill `bytes` exactly: the only sign that
// an entry of a kind with no known fields holds boxes right after its base.
bool boxes_fill(Bytes bytes) {
  ByteReader r(bytes);
  while (r.left() > 0) {
    const std::uint32_t size = r.u32();
    if (r.ran_out() || size < 8 || size - 4 > r.left()) return false;
    r.skip(size - 4);
  }
  return true;
}

// "ff0000ff": a colour as its components' bytes.
std::string colour_text(Bytes components) { return hex_text(components); }

// Timed text (tx3g), QuickTime text, subtitles (stpp, sbtt); WebVTT and
// captions have no fields of their own.
bool text_fields(std::string_view format, ByteReader& r, DecodedEntry& out) {
  auto& f = out.fields;
  // A `text` entry may hold timed text's layout (written so into QuickTime
  // files), known by the boxes (ftab) that fill the entry after it.
  const bool timed_text_layout =
      format == "tx3g" || (format == "text" && r.left() >= 30 && [&] {
        ByteReader ahead = r;
        ahead.skip(30);
        return boxes_fill(ahead.rest());
      }());
  if (timed_text_layout) {
    const std::uint32_t flags = r.u32();
    const auto horizontal = static_cast<std::int8_t>(r.u8());
    const auto vertical = static_cast<std::int8_t>(r.u8());
    const Bytes background = r.bytes(4);
    r.skip(8);  // the default text box
    r.skip(4);  // the default style's first and last character
    const std::uint16_t font = r.u16();
    const std::uint8_t face = r.u8();
    const std::uint8_t size = r.u8();
    const Bytes colour = r.bytes(4);
    if (r.ran_out()) return false;
    f.push_back(Field::of_number("display_flags", flags));
    f.push_back(Field::of_signed("horizontal_justification", horizontal));
    f.push_back(Field::of_signed("vertical_justification", vertical));
    f.push_back(Field::of_word("background_color", colour_text(background)));
    f.push_back(Field::of_number("font_id", font));
    f.push_back(Field::of_number("face_style", face));
    f.push_back(Field::of_number("font_size", size));
    f.push_back(Field::of_word("text_color", colour_text(colour)));
    return true;
  }
  if (format == "text") {
    const std::uint32_t flags = r.u32();
    const std::int32_t justification = r.i32();
    const Bytes background = r.bytes(6);
    r.skip(8 + 8);  // the default text box, reserved
    const std::uint16_t font = r.u16();
    const std::uint16_t face = r.u16();
    r.skip(1 + 2);  // reserved
    const Bytes colour = r.bytes(6);
    const Bytes name = r.bytes(r.u8());
    if (r.ran_out()) return false;
    f.push_back(Field::of_number("display_flags", flags));
    f.push_back(Field::of_signed("justification", justification));
    f.push_back(Field::of_word("background_color", colour_text(background)));
    f.push_back(Field::of_number("font_number", font));
    f.push_back(Field::of_number("font_face", face));
    f.push_back(Field::of_word("foreground_color", colour_text(colour)));
    f.push_back(Field::of_text("font_name", mac_roman_text(name)));
    return true;
  }
  if (format == "stpp") return c_string_fields(r, {"namespace", "schema_location", "mime_types"}, out);
  if (format == "sbtt") return c_string_fields(r, {"content_encoding", "mime_format"}, out);
  return true;
}

// Metadata entries: text (mett) and XML (metx) have their fields; boxed
// metadata (mebx) and URI metadata (urim) only boxes.
bool metadata_fields(std::string_view format, ByteReader& r, DecodedEntry& out) {
  if (format == "mett") return c_string_fields(r, {"content_encoding", "mime_format"}, out);
  if (format == "metx") return c_string_fields(r, {"content_encoding", "namespace", "schema_location"}, out);
  return true;
}

bool timecode_fields(ByteReader& r, DecodedEntry& out) {
  r.skip(4);  // reserved
  const std::uint32_t flags = r.u32();
  const std::uint32_t timescale = r.u32();
  const std::uint32_t frame_duration = r.u32();
  const std::uint8_t frames = r.u8();
  r.skip(1);  // reserved
  if (r.ran_out()) return false;
  auto& f = out.fields;
  f.push_back(Field::of_number("timescale", timescale));
  f.push_back(Field::of_number("frame_duration", frame_duration));
  f.push_back(Field::of_number("frames", frames));
  f.push_back(Field::of_boolean("drop_frame", (flags & 1u) != 0));
  f.push_back(Field::of_boolean("wraps_daily", (flags & 2u) != 0));
  f.push_back(Field::of_boolean("negatives", (flags & 4u) != 0));
  f.push_back(Field::of_boolean("counter", (flags & 8u) != 0));
  return true;
}

enum class EntryKind { visual, audio, timecode, text, metadata, other };

// The kind of an entry: by the track's handler where it names one, else by the
// format (a QuickTime `raw ` is video in a video track, audio in a sound track).
EntryKind kind_of(std::string_view format, const FourCC& handler) {
  if (format == "tmcd") return EntryKind::timecode;
  if (handler == FourCC{'v', 'i', 'd', 'e'}) return EntryKind::visual;
  if (handler == FourCC{'s', 'o', 'u', 'n'}) return EntryKind::audio;
  if (handler == FourCC{'t', 'e', 'x', 't'} || handler == FourCC{'s', 'b', 't', 'l'} ||
      handler == FourCC{'s', 'u', 'b', 't'} || handler == FourCC{'c', 'l', 'c', 'p'}) {
    return EntryKind::text;
  }
  if (handler == FourCC{'m', 'e', 't', 'a'}) return EntryKind::metadata;
  if (among(VISUAL_FORMATS, format)) return EntryKind::visual;
  if (among(AUDIO_FORMATS, format)) return EntryKind::audio;
  if (among(TEXT_FORMATS, format)) return EntryKind::text;
  if (among(METADATA_FORMATS, format)) return EntryKind::metadata;
  return EntryKind::other;
}

}  // namespace

std::string unsigned_16_16_text(std::uint32_t value) {
  // 2^-16 is 0.0000152587890625: sixteen places hold every step exactly.
  const std::string fraction = decimal_text(std::int64_t{value & 0xFFFFu} * 152587890625, 16);
  const std::string whole = std::to_string(value >> 16);
  return fraction == "0" ? whole : whole + fraction.substr(1);
}

DecodedEntry decode_sample_entry(Bytes e, const FourCC& handler) {
  DecodedEntry out;
  const std::string format = fourcc_text(e, 4);
  out.fields.push_back(Field::of_text("format", format));
  ByteReader r(e);
  r.skip(4 + 4 + 6);  // size, format, reserved
  const std::uint16_t data_reference = r.u16();
  if (r.ran_out()) {
    out.fields.push_back(Field::of_text("problem", "shorter than a sample entry"));
    return out;
  }
  out.fields.push_back(Field::of_number("data_reference", data_reference));
  bool fits = true;
  switch (kind_of(format, handler)) {
    case EntryKind::visual: fits = visual_fields(r, out); break;
    case EntryKind::audio: fits = audio_fields(r, out); break;
    case EntryKind::timecode: fits = timecode_fields(r, out); break;
    case EntryKind::text: fits = text_fields(format, r, out); break;
    case EntryKind::metadata: fits = metadata_fields(format, r, out); break;
    case EntryKind::other:
      if (!boxes_fill(bytes_at(e, r.position(), r.left()))) r.skip(r.left() + 1);
      break;
  }
  if (!fits) {
    out.fields.push_back(Field::of_text("problem", "shorter than the fields of its kind"));
    return out;
  }
  // Where a layout is known, its boxes run from after its fields to the entry's end.
  if (!r.ran_out()) {
    out.children_at = r.position();
    out.children_end = e.size();
  }
  return out;
}

std::optional<DecodedBox> decode_sample_description(Bytes payload, const FourCC& handler) {
  const auto entries = sample_entries(payload);
  if (!entries) return std::nullopt;
  DecodedBox out;
  out.fields.push_back(Field::of_number("entries", entries->size()));
  for (const SampleEntry& found : *entries) {
    const std::uint64_t pos = found.offset;
    DecodedEntry entry = decode_sample_entry(bytes_at(payload, pos, *read_u32_be(payload, pos)), handler);
    entry.offset = pos;
    if (entry.children_end > entry.children_at) {
      entry.children_at += pos;
      entry.children_end += pos;
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace boxwalk

// sample_entries.cpp: the sample entries of an `stsd`.
#include "decoders/sample_entries.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoders/sample_table.h"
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
void visual_fields(ByteReader& r, DecodedEntry& out) {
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
  if (r.ran_out()) return;
  auto& f = out.fields;
  f.push_back(Field::of_number("width", width));
  f.push_back(Field::of_number("height", height));
  f.push_back(Field::of_word("horizontal_resolution", unsigned_16_16_text(horizontal)));
  f.push_back(Field::of_word("vertical_resolution", unsigned_16_16_text(vertical)));
  f.push_back(Field::of_number("frames", frames));
  f.push_back(Field::of_text("compressor", compressor_name(compressor)));
  f.push_back(Field::of_number("depth", depth));
  out.children_at = r.position();
}

void audio_fields(ByteReader& r, DecodedEntry& out) {
  const std::uint16_t version = r.u16();
  r.skip(2 + 4);  // revision, vendor
  const std::uint16_t channels = r.u16();
  const std::uint16_t sample_size = r.u16();
  r.skip(2 + 2);  // compression ID, packet size
  const std::uint32_t sample_rate = r.fixed16_16();
  if (r.ran_out() || version > 2) return;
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
    if (r.ran_out()) return;
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    f.push_back(Field::of_number("channels", wide_channels));
    f.push_back(Field::of_number("bits_per_channel", bits_per_channel));
    f.push_back(Field::of_word("sample_rate", double_text(rate)));
    f.push_back(Field::of_number("bytes_per_packet", bytes_per_packet));
    f.push_back(Field::of_number("frames_per_packet", frames_per_packet));
  } else {
    f.push_back(Field::of_number("channels", channels));
    f.push_back(Field::of_number("sample_size", sample_size));
    f.push_back(Field::of_word("sample_rate", unsigned_16_16_text(sample_rate)));
    if (version == 1) {
      const std::uint32_t samples_per_packet = r.u32();
      const std::uint32_t bytes_per_packet = r.u32();
      const std::uint32_t bytes_per_frame = r.u32();
      const std::uint32_t bytes_per_sample = r.u32();
      if (r.ran_out()) return;
      f.push_back(Field::of_number("samples_per_packet", samples_per_packet));
      f.push_back(Field::of_number("bytes_per_packet", bytes_per_packet));
      f.push_back(Field::of_number("bytes_per_frame", bytes_per_frame));
      f.push_back(Field::of_number("bytes_per_sample", bytes_per_sample));
    }
  }
  out.children_at = r.position();
}

void timecode_fields(ByteReader& r, DecodedEntry& out) {
  r.skip(4);  // reserved
  const std::uint32_t flags = r.u32();
  const std::uint32_t timescale = r.u32();
  const std::uint32_t frame_duration = r.u32();
  const std::uint8_t frames = r.u8();
  r.skip(1);  // reserved
  if (r.ran_out()) return;
  auto& f = out.fields;
  f.push_back(Field::of_number("timescale", timescale));
  f.push_back(Field::of_number("frame_duration", frame_duration));
  f.push_back(Field::of_number("frames", frames));
  f.push_back(Field::of_boolean("drop_frame", (flags & 1u) != 0));
  f.push_back(Field::of_boolean("wraps_daily", (flags & 2u) != 0));
  f.push_back(Field::of_boolean("negatives", (flags & 4u) != 0));
  f.push_back(Field::of_boolean("counter", (flags & 8u) != 0));
  out.children_at = r.position();
}

}  // namespace

std::string unsigned_16_16_text(std::uint32_t value) {
  // 2^-16 is 0.0000152587890625: sixteen places hold every step exactly.
  const std::string fraction = decimal_text(std::int64_t{value & 0xFFFFu} * 152587890625, 16);
  const std::string whole = std::to_string(value >> 16);
  return fraction == "0" ? whole : whole + fraction.substr(1);
}

DecodedEntry decode_sample_entry(Bytes e) {
  DecodedEntry out;
  const std::string format = fourcc_text(e, 4);
  out.fields.push_back(Field::of_text("format", format));
  ByteReader r(e);
  r.skip(4 + 4 + 6);  // size, format, reserved
  const std::uint16_t data_reference = r.u16();
  if (r.ran_out()) return out;
  out.fields.push_back(Field::of_number("data_reference", data_reference));
  if (among(VISUAL_FORMATS, format)) visual_fields(r, out);
  else if (among(AUDIO_FORMATS, format)) audio_fields(r, out);
  else if (format == "tmcd") timecode_fields(r, out);
  // Where a layout is known, its boxes run to the entry's end.
  if (out.children_at != 0) out.children_end = e.size();
  return out;
}

std::optional<DecodedBox> decode_sample_description(Bytes payload) {
  const auto entries = sample_entries(payload);
  if (!entries) return std::nullopt;
  DecodedBox out;
  out.fields.push_back(Field::of_number("entries", entries->size()));
  for (const SampleEntry& found : *entries) {
    const std::uint64_t pos = found.offset;
    DecodedEntry entry = decode_sample_entry(bytes_at(payload, pos, *read_u32_be(payload, pos)));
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

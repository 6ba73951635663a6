// sample_entries.cpp: the sample entries of an `stsd`.
#include "decoders/sample_entries.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoders/sample_table.h"
#include "print/text.h"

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

void visual_fields(Bytes e, DecodedEntry& out) {
  if (e.size() < 86) return;
  auto& f = out.fields;
  f.push_back(Field::of_number("width", *read_u16_be(e, 32)));
  f.push_back(Field::of_number("height", *read_u16_be(e, 34)));
  f.push_back(Field::of_word("horizontal_resolution", unsigned_16_16_text(*read_u32_be(e, 36))));
  f.push_back(Field::of_word("vertical_resolution", unsigned_16_16_text(*read_u32_be(e, 40))));
  f.push_back(Field::of_number("frames", *read_u16_be(e, 48)));
  f.push_back(Field::of_text("compressor", compressor_name(e.subspan(50, 32))));
  f.push_back(Field::of_number("depth", *read_u16_be(e, 82)));
  out.children_at = 86;
  out.children_end = e.size();
}

void audio_fields(Bytes e, DecodedEntry& out) {
  if (e.size() < 36) return;
  auto& f = out.fields;
  const std::uint16_t version = *read_u16_be(e, 16);
  if (version > 2) return;
  if (version != 0) f.push_back(Field::of_number("version", version));
  std::uint64_t children = 36;
  if (version == 2) {
    if (e.size() < 72) return;
    std::uint64_t bits = *read_u64_be(e, 40);
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    f.push_back(Field::of_number("channels", *read_u32_be(e, 48)));
    f.push_back(Field::of_number("bits_per_channel", *read_u32_be(e, 56)));
    f.push_back(Field::of_word("sample_rate", double_text(rate)));
    f.push_back(Field::of_number("bytes_per_packet", *read_u32_be(e, 64)));
    f.push_back(Field::of_number("frames_per_packet", *read_u32_be(e, 68)));
    children = 72;
  } else {
    f.push_back(Field::of_number("channels", *read_u16_be(e, 24)));
    f.push_back(Field::of_number("sample_size", *read_u16_be(e, 26)));
    f.push_back(Field::of_word("sample_rate", unsigned_16_16_text(*read_u32_be(e, 32))));
    if (version == 1) {
      if (e.size() < 52) return;
      f.push_back(Field::of_number("samples_per_packet", *read_u32_be(e, 36)));
      f.push_back(Field::of_number("bytes_per_packet", *read_u32_be(e, 40)));
      f.push_back(Field::of_number("bytes_per_frame", *read_u32_be(e, 44)));
      f.push_back(Field::of_number("bytes_per_sample", *read_u32_be(e, 48)));
      children = 52;
    }
  }
  out.children_at = children;
  out.children_end = e.size();
}

void timecode_fields(Bytes e, DecodedEntry& out) {
  if (e.size() < 34) return;
  const std::uint32_t flags = *read_u32_be(e, 20);
  auto& f = out.fields;
  f.push_back(Field::of_number("timescale", *read_u32_be(e, 24)));
  f.push_back(Field::of_number("frame_duration", *read_u32_be(e, 28)));
  f.push_back(Field::of_number("frames", e[32]));
  f.push_back(Field::of_boolean("drop_frame", (flags & 1u) != 0));
  f.push_back(Field::of_boolean("wraps_daily", (flags & 2u) != 0));
  f.push_back(Field::of_boolean("negatives", (flags & 4u) != 0));
  f.push_back(Field::of_boolean("counter", (flags & 8u) != 0));
  out.children_at = 34;
  out.children_end = e.size();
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
  if (e.size() < 16) return out;
  out.fields.push_back(Field::of_number("data_reference", *read_u16_be(e, 14)));
  if (among(VISUAL_FORMATS, format)) visual_fields(e, out);
  else if (among(AUDIO_FORMATS, format)) audio_fields(e, out);
  else if (format == "tmcd") timecode_fields(e, out);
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

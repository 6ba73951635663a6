// codec_config.cpp: the codec configuration boxes of sample entries and item properties.
#include "decoders/codec_config.h"

#include <algorithm>
#include <array>
#include <string>

#include "decoders/decoded_box.h"
#include "decoders/media_boxes.h"
#include "decoders/names.h"
#include "text/text.h"
#include "walk/box_types.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// Only the low two bits pick the name. For example, 0xFD keeps 1 and gives "4:2:0", so reserved
// high bits never index past the table.
std::string chroma_name(std::uint64_t format) {
  static constexpr std::array<std::string_view, 4> NAMES = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  return std::string(NAMES[format & 3u]);
}

// set1 is bit 0x40 and set3 is bit 0x10 of the compatibility byte. For example, profile 66 with
// 0xC0 gives "Constrained Baseline", and profile 110 with 0x10 gives "High 10 Intra".
std::optional<std::string_view> avc_profile_name(std::uint8_t profile, std::uint8_t compatibility) {
  const bool set1 = (compatibility & 0x40u) != 0;
  const bool set3 = (compatibility & 0x10u) != 0;
  switch (profile) {
    case 66: return set1 ? "Constrained Baseline" : "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return set3 ? "High 10 Intra" : "High 10";
    case 122: return set3 ? "High 4:2:2 Intra" : "High 4:2:2";
    case 244: return set3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
    case 44: return "CAVLC 4:4:4";
    default: return std::nullopt;
  }
}

// Profile codes outside the listed six give no name, so `add_name` adds no field for them.
std::optional<std::string_view> hevc_profile_name(std::uint64_t profile) {
  switch (profile) {
    case 1: return "Main";
    case 2: return "Main 10";
    case 3: return "Main Still Picture";
    case 4: return "Rext";
    case 5: return "High Throughput 4:4:4";
    case 9: return "Screen Content Coding";
    default: return std::nullopt;
  }
}

// Nothing is pushed when the name is empty, so a missing `*_name` field means the code has no
// known name here.
void add_name(std::vector<Field>& fields, std::string_view field,
              std::optional<std::string_view> name) {
  if (name) fields.push_back(Field::of_text(field, std::string(*name)));
}

// This overload takes an owned string and moves it into the field instead of copying it.
void add_name(std::vector<Field>& fields, std::string_view field, std::optional<std::string> name) {
  if (name) fields.push_back(Field::of_text(field, std::move(*name)));
}

// The three colour code points, each with its name beside it.
void add_colour_codes(std::vector<Field>& fields, std::uint64_t primaries, std::uint64_t transfer,
                      std::uint64_t matrix) {
  // Each code is followed by its name field, and only when that name is known.
  fields.push_back(Field::of_number("primaries", primaries));
  add_name(fields, "primaries_name", colour_primaries_name(primaries));
  fields.push_back(Field::of_number("transfer", transfer));
  add_name(fields, "transfer_name", transfer_characteristics_name(transfer));
  fields.push_back(Field::of_number("matrix", matrix));
  add_name(fields, "matrix_name", matrix_coefficients_name(matrix));
}

// Each MPEG-4 descriptor: tag, a length of one to four 7-bit groups, payload.
struct Descriptor {
  // The descriptor tag byte, for example 3 for the ES descriptor and 4 for the decoder
  // configuration.
  std::uint8_t tag = 0;
  Bytes body;
};

// The descriptor at the reader's position; the reader is left after it.
std::optional<Descriptor> read_descriptor(ByteReader& r) {
  // The length takes one to four bytes. Each byte gives 7 bits, and a set top bit means another
  // byte follows. For example, 0x81 0x05 gives (1 << 7) | 5 = 133. After four bytes the loop stops
  // whatever the top bit says.
  Descriptor d;
  d.tag = r.u8();
  std::uint64_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t b = r.u8();
    length = length << 7 | (b & 0x7Fu);
    if ((b & 0x80u) == 0) break;
  }
  // A single `ran_out()` check covers the tag, the length bytes and a body longer than what is
  // left.
  d.body = r.bytes(length);
  if (r.ran_out()) return std::nullopt;
  return d;
}

// When signed, the numerator is read as a two's-complement int32. For example, 0xFFFFFFF0 over 2
// prints "-16/2". The denominator is always printed unsigned.
std::string fraction(std::uint32_t num, std::uint32_t den, bool is_signed) {
  const std::string n = is_signed ? std::to_string(static_cast<std::int32_t>(num)) : std::to_string(num);
  return n + "/" + std::to_string(den);
}

// Names for the object type byte of the decoder configuration descriptor. Any other value gives no
// name.
std::optional<std::string_view> object_type_name(std::uint8_t type) {
  switch (type) {
    case 0x20: return "MPEG-4 Visual";
    case 0x21: return "H.264";
    case 0x23: return "HEVC";
    case 0x40: return "MPEG-4 Audio";
    case 0x60: return "MPEG-2 Visual Simple";
    case 0x61: return "MPEG-2 Visual Main";
    case 0x62: return "MPEG-2 Visual SNR";
    case 0x63: return "MPEG-2 Visual Spatial";
    case 0x64: return "MPEG-2 Visual High";
    case 0x65: return "MPEG-2 Visual 4:2:2";
    case 0x66: return "MPEG-2 AAC Main";
    case 0x67: return "MPEG-2 AAC LC";
    case 0x68: return "MPEG-2 AAC SSR";
    case 0x69: return "MPEG-2 Audio";
    case 0x6A: return "MPEG-1 Visual";
    case 0x6B: return "MPEG-1 Audio";
    case 0x6C: return "JPEG";
    case 0x6D: return "PNG";
    case 0xA5: return "AC-3";
    case 0xA6: return "E-AC-3";
    case 0xA9: return "DTS";
    case 0xAD: return "Opus";
    case 0xDD: return "Vorbis";
    case 0xE1: return "QCELP";
    default: return std::nullopt;
  }
}

// Names for the six-bit stream type. Values 0 and anything above 9 give no name.
std::optional<std::string_view> stream_type_name(std::uint64_t type) {
  switch (type) {
    case 1: return "object_descriptor";
    case 2: return "clock_reference";
    case 3: return "scene_description";
    case 4: return "visual";
    case 5: return "audio";
    case 6: return "mpeg7";
    case 7: return "ipmp";
    case 8: return "oci";
    case 9: return "mpegj";
    default: return std::nullopt;
  }
}

// Names for the audio object type. Types above 31 only occur through the escape in
// `add_audio_specific`.
std::optional<std::string_view> audio_object_name(std::uint64_t type) {
  switch (type) {
    case 1: return "AAC Main";
    case 2: return "AAC LC";
    case 3: return "AAC SSR";
    case 4: return "AAC LTP";
    case 5: return "SBR";
    case 6: return "AAC Scalable";
    case 17: return "ER AAC LC";
    case 23: return "ER AAC LD";
    case 29: return "PS";
    case 32: return "Layer-1";
    case 33: return "Layer-2";
    case 34: return "Layer-3";
    case 39: return "ER AAC ELD";
    case 42: return "USAC";
    default: return std::nullopt;
  }
}

// Sample rates by their 4-bit frequency index. Indexes 13 and 14 have no entry, and 15 means an
// explicit 24-bit rate follows.
constexpr std::array<std::uint32_t, 13> AAC_RATES = {96000, 88200, 64000, 48000, 44100,
                                                      32000, 24000, 22050, 16000, 12000,
                                                      11025, 8000,  7350};

// AudioSpecificConfig: object type, sampling frequency, channel configuration.
void add_audio_specific(Bytes config, std::vector<Field>& fields) {
  // Either all of these fields are added or none are: a config too short for any read adds
  // nothing. Type 31 is an escape to 32 plus six more bits. For example, 31 then 10 gives 42,
  // "USAC".
  BitReader r(config);
  std::uint64_t type = r.bits(5);
  if (type == 31) type = 32 + r.bits(6);
  const std::uint64_t index = r.bits(4);
  std::optional<std::uint64_t> rate;
  // Index 15 reads the rate itself. Indexes 13 and 14 leave `rate` empty, so `sample_rate` is left
  // out.
  if (index == 15) rate = r.bits(24);
  else if (index < AAC_RATES.size()) rate = AAC_RATES[static_cast<std::size_t>(index)];
  const std::uint64_t channels = r.bits(4);
  if (r.ran_out()) return;
  fields.push_back(Field::of_number("audio_object_type", type));
  add_name(fields, "audio_object", audio_object_name(type));
  if (rate) fields.push_back(Field::of_number("sample_rate", *rate));
  fields.push_back(Field::of_number("channel_config", channels));
}

// Bitrates in kbit/s by the 5-bit rate code. Codes 19 to 31 have no entry, and their bitrate is
// omitted below.
constexpr std::array<std::uint16_t, 19> AC3_BITRATES = {32,  40,  48,  56,  64,  80,  96,
                                                         112, 128, 160, 192, 224, 256, 320,
                                                         384, 448, 512, 576, 640};
constexpr std::array<std::uint32_t, 3> AC3_RATES = {48000, 44100, 32000};
// Full-range channel counts by the 3-bit acmod, so all eight values index safely. The LFE channel
// is added on top: acmod 7 with LFE gives 6.
constexpr std::array<std::uint8_t, 8> ACMOD_CHANNELS = {2, 1, 2, 3, 3, 4, 4, 5};

// "0.68" for 34000 of 50000: CIE chromaticities count in steps of 0.00002.
std::string chromaticity(std::uint64_t value) {
  // Values reach this function as 16-bit points, so doubling cannot overflow.
  return decimal_text(static_cast<std::int64_t>(value * 2), 5);
}

// Above 0x10000 a tag carries a layout number in its high 16 bits and the channel count in its low
// 16 bits. 0 and 0x10000 stand for layouts given by descriptions or by the bitmap.
std::optional<std::string_view> channel_layout_name(std::uint32_t tag) {
  switch (tag) {
    case 0: return "descriptions";
    case 0x10000: return "bitmap";
    case (100u << 16) | 1: return "mono";
    case (101u << 16) | 2: return "stereo";
    case (102u << 16) | 2: return "stereo headphones";
    case (113u << 16) | 3: return "MPEG 3.0 A";
    case (115u << 16) | 4: return "MPEG 4.0 A";
    case (117u << 16) | 5: return "MPEG 5.0 A";
    case (121u << 16) | 6: return "MPEG 5.1 A";
    case (124u << 16) | 6: return "MPEG 5.1 D";
    case (126u << 16) | 8: return "MPEG 7.1 C";
    case (128u << 16) | 8: return "MPEG 7.1 A";
    default: return std::nullopt;
  }
}

}  // namespace

// Seven bytes is the smallest record: the five header bytes plus both parameter-set counts with no
// sets.
FieldList decode_avc_config(Bytes p) {
  if (p.size() < 7) return std::nullopt;
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  const std::uint8_t profile = r.u8();
  const std::uint8_t compatibility = r.u8();
  const std::uint8_t level = r.u8();
  const std::uint8_t lengths = r.u8();
  std::vector<Field> f{Field::of_number("version", version), Field::of_number("profile", profile)};
  add_name(f, "profile_name", avc_profile_name(profile, compatibility));
  f.push_back(Field::of_number("compatibility", compatibility));
  f.push_back(Field::of_number("level", level));
  add_name(f, "level_name", avc_level_name(level, profile, compatibility));
  // The low two bits store the NAL length minus one. For example, 0xFF gives 4.
  f.push_back(Field::of_number("nal_length", (lengths & 3u) + 1u));
  // Parameter sets: counted, each with a 16-bit length.
  const std::uint64_t sps = r.u8() & 0x1Fu;
  // Each set is skipped by its own 16-bit length. The loop stops early once the reader runs out.
  for (std::uint64_t i = 0; i < sps && !r.ran_out(); ++i) r.skip(r.u16());
  const std::uint64_t pps = r.u8();
  for (std::uint64_t i = 0; i < pps && !r.ran_out(); ++i) r.skip(r.u16());
  // A parameter set running past the payload rejects the whole record.
  if (r.ran_out()) return std::nullopt;
  f.push_back(Field::of_number("sps", sps));
  f.push_back(Field::of_number("pps", pps));
  // Only these profiles may carry the chroma and bit-depth extension after the parameter sets.
  const bool high = profile == 100 || profile == 110 || profile == 122 || profile == 144 ||
                    profile == 244 || profile == 44;
  // The extension is optional. When fewer than three bytes are left, its fields are left out and
  // the record is not rejected.
  if (high && r.has(3)) {
    f.push_back(Field::of_word("chroma", chroma_name(r.u8())));
    // Each bit depth is stored minus 8 in the low three bits. For example, 0xFA gives 10.
    f.push_back(Field::of_number("bit_depth", (r.u8() & 7u) + 8u));
    f.push_back(Field::of_number("bit_depth_chroma", (r.u8() & 7u) + 8u));
  }
  return f;
}

// The fixed header is 23 bytes. It is read without checks and judged by the single `ran_out()`
// test that follows it.
FieldList decode_hevc_config(Bytes p) {
  ByteReader r(p);
  const std::uint64_t version = r.u8();
  const std::uint8_t general = r.u8();
  // The top two bits are the profile space, 0x20 is the tier and the low five bits are the
  // profile. For example, 0x22 gives space 0, high tier and Main 10.
  const std::uint64_t space = general >> 6;
  const bool high_tier = (general & 0x20u) != 0;
  const std::uint64_t profile = general & 0x1Fu;
  r.skip(4 + 6);  // compatibility and constraint flags
  const std::uint64_t level = r.u8();
  r.skip(2 + 1);  // min spatial segmentation, parallelism
  const std::uint64_t chroma = r.u8() & 3u;
  const std::uint64_t depth = (r.u8() & 7u) + 8u;
  const std::uint64_t depth_chroma = (r.u8() & 7u) + 8u;
  const std::uint64_t frame_rate = r.u16();
  const std::uint64_t nal_length = (r.u8() & 3u) + 1;
  const std::uint64_t arrays = r.u8();
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("version", version), Field::of_number("profile", profile)};
  add_name(f, "profile_name", hevc_profile_name(profile));
  if (space != 0) f.push_back(Field::of_number("profile_space", space));
  f.push_back(Field::of_word("tier", high_tier ? "high" : "main"));
  f.push_back(Field::of_number("level", level));
  add_name(f, "level_name", hevc_level_name(level));
  f.push_back(Field::of_word("chroma", chroma_name(chroma)));
  f.push_back(Field::of_number("bit_depth", depth));
  f.push_back(Field::of_number("bit_depth_chroma", depth_chroma));
  f.push_back(Field::of_number("frame_rate", frame_rate));
  f.push_back(Field::of_number("nal_length", nal_length));
  std::uint64_t vps = 0, sps = 0, pps = 0, sei = 0;
  // Each array is a byte whose low six bits give the NAL unit type, a 16-bit count, and that many
  // units, each with a 16-bit length.
  for (std::uint64_t a = 0; a < arrays; ++a) {
    const std::uint8_t nal_type = r.u8() & 0x3Fu;
    const std::uint16_t count = r.u16();
    for (std::uint16_t i = 0; i < count && !r.ran_out(); ++i) r.skip(r.u16());
    if (r.ran_out()) return std::nullopt;
    // Types 32, 33 and 34 count as VPS, SPS and PPS, and 39 and 40 as SEI. Other types are skipped
    // without being counted.
    if (nal_type == 32) vps += count;
    else if (nal_type == 33) sps += count;
    else if (nal_type == 34) pps += count;
    else if (nal_type == 39 || nal_type == 40) sei += count;
  }
  f.push_back(Field::of_number("vps", vps));
  f.push_back(Field::of_number("sps", sps));
  f.push_back(Field::of_number("pps", pps));
  // `sei` is shown only when the record has SEI units, while the other three counts are always
  // shown.
  if (sei != 0) f.push_back(Field::of_number("sei", sei));
  return f;
}

FieldList decode_av1_config(Bytes p) {
  // The first byte's top bit must be set. Four bytes hold every bit read below, so no `ran_out()`
  // check is needed.
  if (p.size() < 4 || (p[0] & 0x80u) == 0) return std::nullopt;
  BitReader r(p);
  r.bits(1);
  const std::uint64_t version = r.bits(7);
  const std::uint64_t profile = r.bits(3);
  const std::uint64_t level = r.bits(5);
  const bool high_tier = r.flag();
  const bool high_bitdepth = r.flag();
  const bool twelve_bit = r.flag();
  const bool monochrome = r.flag();
  const bool sub_x = r.flag();
  const bool sub_y = r.flag();
  r.bits(2 + 3);  // chroma sample position, reserved
  const bool delay_present = r.flag();
  // The delay is stored minus one and is reported only when its present flag is set.
  const std::uint64_t delay = r.bits(4) + 1;
  std::vector<Field> f{Field::of_number("version", version), Field::of_number("profile", profile)};
  static constexpr std::array<std::string_view, 3> PROFILES = {"Main", "High", "Professional"};
  if (profile < PROFILES.size()) f.push_back(Field::of_text("profile_name", std::string(PROFILES[static_cast<std::size_t>(profile)])));
  f.push_back(Field::of_number("level", level));
  add_name(f, "level_name", av1_level_name(level));
  f.push_back(Field::of_word("tier", high_tier ? "high" : "main"));
  // The twelve-bit flag wins over the high-bitdepth flag. Neither flag gives 8, high-bitdepth
  // alone gives 10, and twelve-bit gives 12.
  f.push_back(Field::of_number("bit_depth", twelve_bit ? 12u : high_bitdepth ? 10u : 8u));
  f.push_back(Field::of_boolean("monochrome", monochrome));
  // Monochrome wins over the subsampling flags. sub_y without sub_x gives "4:4:0".
  f.push_back(Field::of_word("chroma", monochrome            ? "4:0:0"
                                       : sub_x && sub_y      ? "4:2:0"
                                       : sub_x               ? "4:2:2"
                                       : !sub_y              ? "4:4:4"
                                                             : "4:4:0"));
  if (delay_present) f.push_back(Field::of_number("initial_delay", delay));
  return f;
}

// Both versions share the version, flags, profile, level and packed bytes. Version 1 and above
// then holds three colour codes and a 2-byte size, and version 0 holds one more byte.
FieldList decode_vp_config(Bytes p) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  r.skip(3);  // flags
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("version", version)};
  const std::uint8_t profile = r.u8();
  const std::uint8_t level = r.u8();
  const std::uint8_t packed = r.u8();
  if (version >= 1) {
    const std::uint8_t primaries = r.u8();
    const std::uint8_t transfer = r.u8();
    const std::uint8_t matrix = r.u8();
    r.skip(2);  // size of the codec initialisation data
    if (r.ran_out()) return std::nullopt;
    // Subsampling values 0 and 1 both mean 4:2:0, differing only in siting. Values 4 to 7 are
    // printed as bare numbers.
    static constexpr std::array<std::string_view, 4> CHROMA = {"4:2:0", "4:2:0", "4:2:2", "4:4:4"};
    f.push_back(Field::of_number("profile", profile));
    f.push_back(Field::of_number("level", level));
    add_name(f, "level_name", vp9_level_name(level));
    // The packed byte holds the bit depth in its top four bits, the subsampling in the next three
    // and the range flag in bit 0. For example, 0xA3 gives depth 10, subsampling 1 and full range.
    f.push_back(Field::of_number("bit_depth", packed >> 4));
    const unsigned subsampling = (packed >> 1) & 7u;
    f.push_back(Field::of_word("chroma", subsampling < 4 ? std::string(CHROMA[subsampling])
                                                         : std::to_string(subsampling)));
    if (subsampling == 1) f.push_back(Field::of_word("chroma_siting", "colocated"));
    f.push_back(Field::of_boolean("full_range", (packed & 1u) != 0));
    add_colour_codes(f, primaries, transfer, matrix);
    return f;
  }
  // Version 0: profile, level, bit depth and colour space, subsampling,
  // transfer function and range.
  const std::uint8_t range = r.u8();
  if (r.ran_out()) return std::nullopt;
  f.push_back(Field::of_number("profile", profile));
  f.push_back(Field::of_number("level", level));
  add_name(f, "level_name", vp9_level_name(level));
  f.push_back(Field::of_number("bit_depth", packed >> 4));
  f.push_back(Field::of_boolean("full_range", (range & 1u) != 0));
  return f;
}

// Fields come from the ES descriptor, tag 3, and from the first decoder configuration descriptor,
// tag 4, within it. Any other descriptor is skipped by its length.
FieldList decode_esds(Bytes p) {
  // version and flags, then the ES descriptor.
  ByteReader r(p);
  r.skip(4);
  if (r.ran_out()) return std::nullopt;
  const auto es = read_descriptor(r);
  if (!es || es->tag != 3 || es->body.size() < 3) return std::nullopt;
  ByteReader e(es->body);
  std::vector<Field> f{Field::of_number("es_id", e.u16())};
  const std::uint8_t flags = e.u8();
  // Each set flag adds an optional field that is skipped: 0x80 adds a 2-byte ES id, 0x40 adds a
  // URL with a length byte, and 0x20 adds a 2-byte OCR id.
  if ((flags & 0x80u) != 0) e.skip(2);        // depends on ES
  if ((flags & 0x40u) != 0) e.skip(e.u8());   // URL
  if ((flags & 0x20u) != 0) e.skip(2);        // OCR ES
  // The loop ends when the body is used up or a descriptor does not fit.
  while (e.left() > 0 && !e.ran_out()) {
    const auto d = read_descriptor(e);
    if (!d) break;
    // Thirteen bytes covers the object type, the stream byte, the 24-bit buffer size and two
    // 32-bit bitrates.
    if (d->tag == 4 && d->body.size() >= 13) {
      ByteReader c(d->body);
      const std::uint8_t object = c.u8();
      // The stream type is the top six bits. For example, 0x15 gives 5, "audio".
      const std::uint64_t stream = c.u8() >> 2;
      const std::uint32_t buffer_size = c.u24();
      const std::uint32_t max_bitrate = c.u32();
      const std::uint32_t avg_bitrate = c.u32();
      f.push_back(Field::of_number("object_type", object));
      add_name(f, "object", object_type_name(object));
      f.push_back(Field::of_number("stream_type", stream));
      if (const auto name = stream_type_name(stream)) f.push_back(Field::of_word("stream", std::string(*name)));
      f.push_back(Field::of_number("buffer_size", buffer_size));
      f.push_back(Field::of_number("max_bitrate", max_bitrate));
      f.push_back(Field::of_number("avg_bitrate", avg_bitrate));
      // The decoder-specific info, tag 5, is optional. Without it only the fields above are shown.
      const auto info = c.left() > 0 ? read_descriptor(c) : std::nullopt;
      if (info && info->tag == 5) {
        const Bytes config = info->body;
        // Only these AAC object types have their config read as an AudioSpecificConfig.
        if (object == 0x40 || object == 0x66 || object == 0x67 || object == 0x68) {
          add_audio_specific(config, f);
        } else if (object == 0x20) {
          // The visual object sequence header carries the profile and level.
          for (std::size_t i = 0; i + 4 < config.size(); ++i) {
            if (config[i] == 0 && config[i + 1] == 0 && config[i + 2] == 1 && config[i + 3] == 0xB0) {
              f.push_back(Field::of_number("profile_level", config[i + 4]));
              break;
            }
          }
        }
      }
      // Scanning stops at the first decoder configuration, whether or not it held decoder-specific
      // info.
      break;
    }
  }
  return f;
}

// The fixed part is 11 bytes: version, channel count, pre-skip, input rate, a signed gain read
// through `fixed_8_8_text`, and the mapping family.
FieldList decode_opus_config(Bytes p) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  const std::uint8_t channels = r.u8();
  const std::uint16_t pre_skip = r.u16();
  const std::uint32_t input_rate = r.u32();
  const std::int16_t gain = r.i16();
  const std::uint8_t family = r.u8();
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("version", version), Field::of_number("channels", channels),
                       Field::of_number("pre_skip", pre_skip),
                       Field::of_number("input_sample_rate", input_rate)};
  f.push_back(Field::of_decimal("output_gain", fixed_8_8_text(gain)));
  f.push_back(Field::of_number("mapping_family", family));
  // A non-zero family adds a stream count, a coupled count and one mapping byte per channel. A
  // mapping that is cut short rejects the record.
  if (family != 0) {
    const std::uint8_t streams = r.u8();
    const std::uint8_t coupled = r.u8();
    r.skip(channels);  // the channel mapping
    if (r.ran_out()) return std::nullopt;
    f.push_back(Field::of_number("streams", streams));
    f.push_back(Field::of_number("coupled", coupled));
  }
  return f;
}

FieldList decode_ac3_config(Bytes p) {
  // Three bytes hold the 19 bits read here, so there is no `ran_out()` check. An fscod of 3 or a
  // rate code above 18 simply leaves out that field.
  if (p.size() < 3) return std::nullopt;
  BitReader r(p);
  const std::uint64_t fscod = r.bits(2);
  const std::uint64_t bsid = r.bits(5);
  const std::uint64_t bsmod = r.bits(3);
  const std::uint64_t acmod = r.bits(3);
  const bool lfe = r.flag();
  const std::uint64_t rate_code = r.bits(5);
  std::vector<Field> f;
  if (fscod < AC3_RATES.size()) f.push_back(Field::of_number("sample_rate", AC3_RATES[static_cast<std::size_t>(fscod)]));
  f.push_back(Field::of_number("bsid", bsid));
  f.push_back(Field::of_number("bsmod", bsmod));
  f.push_back(Field::of_number("acmod", acmod));
  // For example, acmod 7 with LFE gives 5 + 1 = 6 channels.
  f.push_back(Field::of_number("channels", ACMOD_CHANNELS[static_cast<std::size_t>(acmod)] + (lfe ? 1u : 0u)));
  f.push_back(Field::of_boolean("lfe", lfe));
  if (rate_code < AC3_BITRATES.size()) {
    f.push_back(Field::of_number("bitrate", std::uint64_t{AC3_BITRATES[static_cast<std::size_t>(rate_code)]} * 1000));
  }
  return f;
}

// The 13-bit rate is in kbit/s and the substream count is stored minus one. The fields after them
// describe only the first independent substream.
FieldList decode_eac3_config(Bytes p) {
  if (p.size() < 5) return std::nullopt;
  BitReader r(p);
  const std::uint64_t rate = r.bits(13);
  const std::uint64_t substreams = r.bits(3) + 1;
  const std::uint64_t fscod = r.bits(2);
  const std::uint64_t bsid = r.bits(5);
  r.bits(2);  // reserved, asvc
  const std::uint64_t bsmod = r.bits(3);
  const std::uint64_t acmod = r.bits(3);
  const bool lfe = r.flag();
  r.bits(3);
  const std::uint64_t dependent = r.bits(4);
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("bitrate", rate * 1000),
                       Field::of_number("substreams", substreams)};
  if (fscod < AC3_RATES.size()) f.push_back(Field::of_number("sample_rate", AC3_RATES[static_cast<std::size_t>(fscod)]));
  f.push_back(Field::of_number("bsid", bsid));
  f.push_back(Field::of_number("bsmod", bsmod));
  f.push_back(Field::of_number("acmod", acmod));
  f.push_back(Field::of_number("channels", ACMOD_CHANNELS[static_cast<std::size_t>(acmod)] + (lfe ? 1u : 0u)));
  f.push_back(Field::of_boolean("lfe", lfe));
  f.push_back(Field::of_number("dependent", dependent));
  return f;
}

// The STREAMINFO block must come first: the low seven bits of the first header byte must be 0 and
// its length at least 34.
FieldList decode_flac_config(Bytes p) {
  // version and flags, then metadata blocks; STREAMINFO comes first.
  ByteReader r(p);
  r.skip(4);
  const std::uint8_t first = r.u8();
  const std::uint32_t length = r.u24();
  const std::uint16_t min_block = r.u16();
  const std::uint16_t max_block = r.u16();
  r.skip(3 + 3);  // frame sizes
  // rate (20 bits), channels - 1 (3), bits per sample - 1 (5), samples (36)
  const std::uint64_t packed = r.u64();
  r.skip(16);  // MD5 of the audio
  if (r.ran_out() || (first & 0x7Fu) != 0 || length < 34) return std::nullopt;
  // A second reader walks all the block headers to count them. It stops at the last-block flag or
  // when fewer than four bytes remain, so a size running past the end just ends the count.
  std::uint64_t blocks = 0;
  ByteReader b(p);
  b.skip(4);
  while (b.has(4)) {
    const bool last = (b.u8() & 0x80u) != 0;
    const std::uint32_t size = b.u24();
    ++blocks;
    if (last) break;
    b.skip(size);
  }
  return std::vector<Field>{Field::of_number("sample_rate", packed >> 44),
                            Field::of_number("channels", ((packed >> 41) & 7u) + 1),
                            Field::of_number("bits_per_sample", ((packed >> 36) & 31u) + 1),
                            Field::of_number("samples", packed & 0xFFFFFFFFFu),
                            Field::of_number("min_block", min_block),
                            Field::of_number("max_block", max_block),
                            Field::of_number("blocks", blocks)};
}

// The 4-byte version and flags are followed by 24 configuration bytes read in order. Any payload
// shorter than 28 bytes is rejected.
FieldList decode_alac_config(Bytes p) {
  // version and flags, then the 24-byte decoder configuration.
  ByteReader r(p);
  r.skip(4);
  const std::uint32_t frame_length = r.u32();
  r.skip(1);  // compatible version
  const std::uint8_t bit_depth = r.u8();
  r.skip(3);  // history, initial and limit of the Rice parameters
  const std::uint8_t channels = r.u8();
  const std::uint16_t max_run = r.u16();
  const std::uint32_t max_frame_bytes = r.u32();
  const std::uint32_t avg_bitrate = r.u32();
  const std::uint32_t sample_rate = r.u32();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("frame_length", frame_length),
                            Field::of_number("bit_depth", bit_depth),
                            Field::of_number("channels", channels),
                            Field::of_number("max_run", max_run),
                            Field::of_number("max_frame_bytes", max_frame_bytes),
                            Field::of_number("avg_bitrate", avg_bitrate),
                            Field::of_number("sample_rate", sample_rate)};
}

// Only the first `desc` entry in the tag table is used. If it cannot be read, nothing is returned,
// even when later entries exist.
std::optional<std::string> icc_description(Bytes profile) {
  // The header (128 bytes), then the tag table: a count and 12-byte entries
  // of signature, offset and size from the start of the profile.
  ByteReader table(profile);
  table.skip(128);
  const std::uint32_t count = table.u32();
  for (std::uint64_t i = 0; i < count && table.has(12); ++i) {
    const FourCC signature = table.fourcc();
    const std::uint32_t at = table.u32();
    const std::uint32_t size = table.u32();
    if (signature != "desc"_4cc) continue;
    // `at` and `size` count from the profile's start. Twelve bytes is the least that holds the
    // type, the reserved bytes and a length.
    if (!fits(profile.size(), at, size) || size < 12) return std::nullopt;
    const Bytes tag = bytes_at(profile, at, size);
    ByteReader r(tag);
    const FourCC type = r.fourcc();
    r.skip(4);  // reserved
    if (type == "desc"_4cc) {
      const Bytes text = r.bytes(r.u32());
      if (r.ran_out()) return std::nullopt;
      // The ASCII text is cut at its first NUL by `c_string` and then decoded lossily as UTF-8.
      return decode_utf8_lossy(c_string(text).text);
    }
    // Twenty-eight bytes reaches the first record's offset: type, reserved, count, record size,
    // language and country, length and offset.
    if (type == "mluc"_4cc && size >= 28) {
      r.skip(8);  // record count and record size; the first record is read
      r.skip(4);  // its language and country
      const std::uint32_t length = r.u32();
      const std::uint32_t from = r.u32();
      // The record's offset counts from the start of the tag, not from the start of the profile.
      if (!fits(tag.size(), from, length)) return std::nullopt;
      ByteReader text(bytes_at(tag, from, length));
      // An odd length drops its last byte, because only whole 16-bit units are read.
      std::vector<std::uint16_t> units(length / 2);
      for (std::uint16_t& unit : units) unit = text.u16();
      // A profile's text may end with NULs, which are not part of it.
      while (!units.empty() && units.back() == 0) units.pop_back();
      return decode_utf16(units);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

FieldList decode_colour(Bytes p) {
  ByteReader r(p);
  const FourCC kind = r.fourcc();
  if (r.ran_out()) return std::nullopt;
  // The colour type is a word of the file's, shown as a box type is.
  std::vector<Field> f{Field::of_text("colour_type", type_text(kind))};
  // "nclx" and "nclc" hold three 16-bit codes. "prof" and "rICC" hold an ICC profile. Any other
  // type yields only `colour_type`.
  if (kind == "nclx"_4cc || kind == "nclc"_4cc) {
    const std::uint16_t primaries = r.u16();
    const std::uint16_t transfer = r.u16();
    const std::uint16_t matrix = r.u16();
    if (r.ran_out()) return std::nullopt;
    add_colour_codes(f, primaries, transfer, matrix);
    // Some writers leave out nclx's last byte, the full-range flag.
    if (kind == "nclx"_4cc && r.has(1)) f.push_back(Field::of_boolean("full_range", (r.u8() & 0x80u) != 0));
    return f;
  }
  if (kind == "prof"_4cc || kind == "rICC"_4cc) {
    // The profile is everything after the colour type, so `icc_size` is the payload size minus 4.
    const Bytes profile = r.rest();
    f.push_back(Field::of_number("icc_size", profile.size()));
    // The ICC header: device class at 12, colour space at 16.
    ByteReader header(profile);
    header.skip(12);
    const FourCC device_class = header.fourcc();
    const FourCC space = header.fourcc();
    // Class and space are shown only when the profile has at least 20 bytes. The description is
    // looked up either way.
    if (!header.ran_out()) {
      f.push_back(Field::of_text("icc_class", type_text(device_class)));
      f.push_back(Field::of_text("icc_space", type_text(space)));
    }
    if (auto description = icc_description(profile)) {
      f.push_back(Field::of_text("description", std::move(*description)));
    }
    return f;
  }
  return f;
}

// The horizontal and vertical spacings, both 32-bit, shown as read.
FieldList decode_pixel_aspect(Bytes p) {
  ByteReader r(p);
  const std::uint32_t h = r.u32();
  const std::uint32_t v = r.u32();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("h_spacing", h), Field::of_number("v_spacing", v)};
}

// Three 32-bit values in order: buffer size, maximum bitrate and average bitrate.
FieldList decode_bitrate(Bytes p) {
  ByteReader r(p);
  const std::uint32_t buffer_size = r.u32();
  const std::uint32_t max_bitrate = r.u32();
  const std::uint32_t avg_bitrate = r.u32();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("buffer_size", buffer_size),
                            Field::of_number("max_bitrate", max_bitrate),
                            Field::of_number("avg_bitrate", avg_bitrate)};
}

// Two bytes, the field count and the field order, shown as raw numbers.
FieldList decode_field_order(Bytes p) {
  ByteReader r(p);
  const std::uint8_t fields = r.u8();
  const std::uint8_t order = r.u8();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("fields", fields), Field::of_number("order", order)};
}

// Two 16-bit light levels, the maximum content level first.
FieldList decode_light_level(Bytes p) {
  ByteReader r(p);
  const std::uint16_t max_cll = r.u16();
  const std::uint16_t max_fall = r.u16();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("max_cll", max_cll),
                            Field::of_number("max_fall", max_fall)};
}

FieldList decode_mastering_display(Bytes p) {
  // The stored order is green, blue, red and then white, each as an x and y pair.
  static constexpr std::array<std::string_view, 8> NAMES = {
      "green_x", "green_y", "blue_x", "blue_y", "red_x", "red_y", "white_x", "white_y"};
  ByteReader r(p);
  std::array<std::uint16_t, 8> points{};
  for (std::uint16_t& point : points) point = r.u16();
  const std::uint32_t max_luminance = r.u32();
  const std::uint32_t min_luminance = r.u32();
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f;
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    f.push_back(Field::of_decimal(NAMES[i], chromaticity(points[i])));
  }
  // Luminance is shown with four decimal places, as counts of 0.0001.
  f.push_back(Field::of_decimal("max_luminance", decimal_text(max_luminance, 4)));
  f.push_back(Field::of_decimal("min_luminance", decimal_text(min_luminance, 4)));
  return f;
}

FieldList decode_channel_layout(Bytes p) {
  // version and flags, layout tag, bitmap, count of 20-byte descriptions.
  ByteReader r(p);
  r.skip(4);
  const std::uint32_t tag = r.u32();
  const std::uint32_t bitmap = r.u32();
  const std::uint32_t count = r.u32();
  // The descriptions are only counted, never decoded, but all of them must fit. For example, 40
  // bytes left with a count of 3 is rejected, since 3 > 40 / 20.
  if (r.ran_out() || count > r.left() / 20) return std::nullopt;
  std::vector<Field> f{Field::of_number("layout_tag", tag)};
  add_name(f, "layout", channel_layout_name(tag));
  // For example, the tag (121 << 16) | 6 gives "MPEG 5.1 A" with 6 channels. Tags 0 and 0x10000
  // carry no count.
  if (tag > 0x10000) f.push_back(Field::of_number("channels", tag & 0xFFFFu));
  f.push_back(Field::of_number("bitmap", bitmap));
  f.push_back(Field::of_number("descriptions", count));
  return f;
}

// Eight 32-bit terms form four numerator and denominator pairs. Only the two offsets are read as
// signed.
FieldList decode_clean_aperture(Bytes p) {
  ByteReader r(p);
  std::array<std::uint32_t, 8> terms{};
  for (std::uint32_t& term : terms) term = r.u32();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_word("clean_width", fraction(terms[0], terms[1], false)),
                            Field::of_word("clean_height", fraction(terms[2], terms[3], false)),
                            Field::of_word("horiz_offset", fraction(terms[4], terms[5], true)),
                            Field::of_word("vert_offset", fraction(terms[6], terms[7], true))};
}

}  // namespace boxwalk

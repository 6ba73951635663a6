// codec_config.cpp: the codec configuration boxes of sample entries.
#include "decoders/codec_config.h"

#include <algorithm>
#include <array>
#include <string>

#include "decoders/decoded_box.h"
#include "walk/box_types.h"

namespace boxwalk {

namespace {

std::string chroma_name(std::uint64_t format) {
  static constexpr std::array<std::string_view, 4> NAMES = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  return std::string(NAMES[format & 3u]);
}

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

void add_name(std::vector<Field>& fields, std::string_view field,
              std::optional<std::string_view> name) {
  if (name) fields.push_back(Field::of_text(field, std::string(*name)));
}

// Each MPEG-4 descriptor: tag, a length of one to four 7-bit groups, payload.
struct Descriptor {
  std::uint8_t tag = 0;
  std::uint64_t at = 0;      // payload offset
  std::uint64_t length = 0;  // payload length, inside the bytes
};

std::optional<Descriptor> descriptor_at(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 2)) return std::nullopt;
  Descriptor d;
  d.tag = byte_at(bytes, pos);
  std::uint64_t p = pos + 1;
  for (int i = 0; i < 4; ++i) {
    if (p >= bytes.size()) return std::nullopt;
    const std::uint8_t b = byte_at(bytes, p++);
    d.length = d.length << 7 | (b & 0x7Fu);
    if ((b & 0x80u) == 0) break;
  }
  d.at = p;
  if (!fits(bytes.size(), d.at, d.length)) return std::nullopt;
  return d;
}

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

constexpr std::array<std::uint32_t, 13> AAC_RATES = {96000, 88200, 64000, 48000, 44100,
                                                      32000, 24000, 22050, 16000, 12000,
                                                      11025, 8000,  7350};

// AudioSpecificConfig: object type, sampling frequency, channel configuration.
void add_audio_specific(Bytes config, std::vector<Field>& fields) {
  BitReader r(config);
  std::uint64_t type = r.bits(5);
  if (type == 31) type = 32 + r.bits(6);
  const std::uint64_t index = r.bits(4);
  std::optional<std::uint64_t> rate;
  if (index == 15) rate = r.bits(24);
  else if (index < AAC_RATES.size()) rate = AAC_RATES[static_cast<std::size_t>(index)];
  const std::uint64_t channels = r.bits(4);
  if (r.ran_out()) return;
  fields.push_back(Field::of_number("audio_object_type", type));
  add_name(fields, "audio_object", audio_object_name(type));
  if (rate) fields.push_back(Field::of_number("sample_rate", *rate));
  fields.push_back(Field::of_number("channel_config", channels));
}

constexpr std::array<std::uint16_t, 19> AC3_BITRATES = {32,  40,  48,  56,  64,  80,  96,
                                                         112, 128, 160, 192, 224, 256, 320,
                                                         384, 448, 512, 576, 640};
constexpr std::array<std::uint32_t, 3> AC3_RATES = {48000, 44100, 32000};
constexpr std::array<std::uint8_t, 8> ACMOD_CHANNELS = {2, 1, 2, 3, 3, 4, 4, 5};

// "0.68" for 34000 of 50000: CIE chromaticities count in steps of 0.00002.
std::string chromaticity(std::uint64_t value) {
  return decimal_text(static_cast<std::int64_t>(value * 2), 5);
}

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

FieldList decode_avc_config(Bytes p) {
  if (p.size() < 7) return std::nullopt;
  const std::uint8_t profile = p[1];
  std::vector<Field> f{Field::of_number("version", p[0]), Field::of_number("profile", profile)};
  add_name(f, "profile_name", avc_profile_name(profile, p[2]));
  f.push_back(Field::of_number("compatibility", p[2]));
  f.push_back(Field::of_number("level", p[3]));
  f.push_back(Field::of_number("nal_length", (p[4] & 3u) + 1u));
  // Parameter sets: counted, each with a 16-bit length.
  std::uint64_t pos = 5;
  std::uint64_t counts[2] = {0, 0};
  for (int set = 0; set < 2; ++set) {
    if (pos >= p.size()) return std::nullopt;
    counts[set] = set == 0 ? (byte_at(p, pos) & 0x1Fu) : byte_at(p, pos);
    ++pos;
    for (std::uint64_t i = 0; i < counts[set]; ++i) {
      const auto length = read_u16_be(p, pos);
      if (!length || !fits(p.size(), pos + 2, *length)) return std::nullopt;
      pos += 2u + *length;
    }
  }
  f.push_back(Field::of_number("sps", counts[0]));
  f.push_back(Field::of_number("pps", counts[1]));
  const bool high = profile == 100 || profile == 110 || profile == 122 || profile == 144 ||
                    profile == 244 || profile == 44;
  if (high && fits(p.size(), pos, 3)) {
    f.push_back(Field::of_word("chroma", chroma_name(byte_at(p, pos))));
    f.push_back(Field::of_number("bit_depth", (byte_at(p, pos + 1) & 7u) + 8u));
    f.push_back(Field::of_number("bit_depth_chroma", (byte_at(p, pos + 2) & 7u) + 8u));
  }
  return f;
}

FieldList decode_hevc_config(Bytes p) {
  if (p.size() < 23) return std::nullopt;
  BitReader r(p);
  const std::uint64_t version = r.bits(8);
  const std::uint64_t space = r.bits(2);
  const bool high_tier = r.flag();
  const std::uint64_t profile = r.bits(5);
  r.bits(32 + 48);  // compatibility and constraint flags
  const std::uint64_t level = r.bits(8);
  r.bits(16 + 8);  // min spatial segmentation, parallelism
  const std::uint64_t chroma = r.bits(8) & 3u;
  const std::uint64_t depth = (r.bits(8) & 7u) + 8u;
  const std::uint64_t depth_chroma = (r.bits(8) & 7u) + 8u;
  const std::uint64_t frame_rate = r.bits(16);
  r.bits(6);
  const std::uint64_t nal_length = r.bits(2) + 1;
  const std::uint64_t arrays = r.bits(8);
  std::vector<Field> f{Field::of_number("version", version), Field::of_number("profile", profile)};
  add_name(f, "profile_name", hevc_profile_name(profile));
  if (space != 0) f.push_back(Field::of_number("profile_space", space));
  f.push_back(Field::of_word("tier", high_tier ? "high" : "main"));
  f.push_back(Field::of_number("level", level));
  f.push_back(Field::of_word("chroma", chroma_name(chroma)));
  f.push_back(Field::of_number("bit_depth", depth));
  f.push_back(Field::of_number("bit_depth_chroma", depth_chroma));
  f.push_back(Field::of_number("frame_rate", frame_rate));
  f.push_back(Field::of_number("nal_length", nal_length));
  std::uint64_t pos = 23;
  std::uint64_t vps = 0, sps = 0, pps = 0, sei = 0;
  for (std::uint64_t a = 0; a < arrays; ++a) {
    if (!fits(p.size(), pos, 3)) return std::nullopt;
    const std::uint8_t nal_type = byte_at(p, pos) & 0x3Fu;
    const std::uint16_t count = *read_u16_be(p, pos + 1);
    pos += 3;
    for (std::uint16_t i = 0; i < count; ++i) {
      const auto length = read_u16_be(p, pos);
      if (!length || !fits(p.size(), pos + 2, *length)) return std::nullopt;
      pos += 2u + *length;
    }
    if (nal_type == 32) vps += count;
    else if (nal_type == 33) sps += count;
    else if (nal_type == 34) pps += count;
    else if (nal_type == 39 || nal_type == 40) sei += count;
  }
  f.push_back(Field::of_number("vps", vps));
  f.push_back(Field::of_number("sps", sps));
  f.push_back(Field::of_number("pps", pps));
  if (sei != 0) f.push_back(Field::of_number("sei", sei));
  return f;
}

FieldList decode_av1_config(Bytes p) {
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
  const std::uint64_t delay = r.bits(4) + 1;
  std::vector<Field> f{Field::of_number("version", version), Field::of_number("profile", profile)};
  static constexpr std::array<std::string_view, 3> PROFILES = {"Main", "High", "Professional"};
  if (profile < PROFILES.size()) f.push_back(Field::of_text("profile_name", std::string(PROFILES[static_cast<std::size_t>(profile)])));
  f.push_back(Field::of_number("level", level));
  f.push_back(Field::of_word("tier", high_tier ? "high" : "main"));
  f.push_back(Field::of_number("bit_depth", twelve_bit ? 12u : high_bitdepth ? 10u : 8u));
  f.push_back(Field::of_boolean("monochrome", monochrome));
  f.push_back(Field::of_word("chroma", monochrome            ? "4:0:0"
                                       : sub_x && sub_y      ? "4:2:0"
                                       : sub_x               ? "4:2:2"
                                       : !sub_y              ? "4:4:4"
                                                             : "4:4:0"));
  if (delay_present) f.push_back(Field::of_number("initial_delay", delay));
  return f;
}

FieldList decode_vp_config(Bytes p) {
  if (p.size() < 4) return std::nullopt;
  const std::uint8_t version = p[0];
  std::vector<Field> f{Field::of_number("version", version)};
  if (version >= 1) {
    if (p.size() < 12) return std::nullopt;
    static constexpr std::array<std::string_view, 4> CHROMA = {"4:2:0", "4:2:0", "4:2:2", "4:4:4"};
    const std::uint8_t packed = p[6];
    f.push_back(Field::of_number("profile", p[4]));
    f.push_back(Field::of_number("level", p[5]));
    f.push_back(Field::of_number("bit_depth", packed >> 4));
    const unsigned subsampling = (packed >> 1) & 7u;
    f.push_back(Field::of_word("chroma", subsampling < 4 ? std::string(CHROMA[subsampling])
                                                         : std::to_string(subsampling)));
    if (subsampling == 1) f.push_back(Field::of_word("chroma_siting", "colocated"));
    f.push_back(Field::of_boolean("full_range", (packed & 1u) != 0));
    f.push_back(Field::of_number("primaries", p[7]));
    f.push_back(Field::of_number("transfer", p[8]));
    f.push_back(Field::of_number("matrix", p[9]));
    return f;
  }
  // Version 0: profile, level, bit depth and colour space, subsampling,
  // transfer function and range.
  if (p.size() < 8) return std::nullopt;
  f.push_back(Field::of_number("profile", p[4]));
  f.push_back(Field::of_number("level", p[5]));
  f.push_back(Field::of_number("bit_depth", p[6] >> 4));
  f.push_back(Field::of_boolean("full_range", (p[7] & 1u) != 0));
  return f;
}

FieldList decode_esds(Bytes p) {
  // version and flags, then the ES descriptor.
  if (p.size() < 4) return std::nullopt;
  const auto es = descriptor_at(p, 4);
  if (!es || es->tag != 3 || es->length < 3) return std::nullopt;
  std::vector<Field> f{Field::of_number("es_id", *read_u16_be(p, es->at))};
  const std::uint8_t flags = byte_at(p, es->at + 2);
  std::uint64_t pos = es->at + 3;
  if ((flags & 0x80u) != 0) pos += 2;                               // depends on ES
  if ((flags & 0x40u) != 0) pos += 1 + (pos < p.size() ? byte_at(p, pos) : 0u);  // URL
  if ((flags & 0x20u) != 0) pos += 2;                               // OCR ES
  const std::uint64_t es_end = es->at + es->length;
  while (pos < es_end) {
    const auto d = descriptor_at(p, pos);
    if (!d || d->at + d->length > es_end) break;
    if (d->tag == 4 && d->length >= 13) {
      const std::uint8_t object = byte_at(p, d->at);
      const std::uint64_t stream = byte_at(p, d->at + 1) >> 2;
      f.push_back(Field::of_number("object_type", object));
      add_name(f, "object", object_type_name(object));
      f.push_back(Field::of_number("stream_type", stream));
      if (const auto name = stream_type_name(stream)) f.push_back(Field::of_word("stream", std::string(*name)));
      f.push_back(Field::of_number("buffer_size", *read_u32_be(p, d->at + 1) & 0xFFFFFFu));
      f.push_back(Field::of_number("max_bitrate", *read_u32_be(p, d->at + 5)));
      f.push_back(Field::of_number("avg_bitrate", *read_u32_be(p, d->at + 9)));
      const auto info = d->length > 13 ? descriptor_at(p, d->at + 13) : std::nullopt;
      if (info && info->tag == 5 && info->at + info->length <= d->at + d->length) {
        const Bytes config = bytes_at(p, info->at, info->length);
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
      break;
    }
    pos = d->at + d->length;
  }
  return f;
}

FieldList decode_opus_config(Bytes p) {
  if (p.size() < 11) return std::nullopt;
  std::vector<Field> f{Field::of_number("version", p[0]), Field::of_number("channels", p[1]),
                       Field::of_number("pre_skip", *read_u16_be(p, 2)),
                       Field::of_number("input_sample_rate", *read_u32_be(p, 4))};
  const auto gain = static_cast<std::int16_t>(*read_u16_be(p, 8));
  f.push_back(Field::of_word("output_gain", fixed_8_8_text(gain)));
  f.push_back(Field::of_number("mapping_family", p[10]));
  if (p[10] != 0) {
    if (p.size() < 13u + p[1]) return std::nullopt;
    f.push_back(Field::of_number("streams", p[11]));
    f.push_back(Field::of_number("coupled", p[12]));
  }
  return f;
}

FieldList decode_ac3_config(Bytes p) {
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
  f.push_back(Field::of_number("channels", ACMOD_CHANNELS[static_cast<std::size_t>(acmod)] + (lfe ? 1u : 0u)));
  f.push_back(Field::of_boolean("lfe", lfe));
  if (rate_code < AC3_BITRATES.size()) {
    f.push_back(Field::of_number("bitrate", std::uint64_t{AC3_BITRATES[static_cast<std::size_t>(rate_code)]} * 1000));
  }
  return f;
}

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

FieldList decode_flac_config(Bytes p) {
  // version and flags, then metadata blocks; STREAMINFO comes first.
  if (p.size() < 8 + 34) return std::nullopt;
  if ((p[4] & 0x7Fu) != 0) return std::nullopt;
  const std::uint64_t length = std::uint64_t{p[5]} << 16 | std::uint64_t{p[6]} << 8 | p[7];
  if (length < 34) return std::nullopt;
  std::uint64_t blocks = 0;
  for (std::uint64_t pos = 4; fits(p.size(), pos, 4); ++blocks) {
    const std::uint64_t size = std::uint64_t{byte_at(p, pos + 1)} << 16 |
                               std::uint64_t{byte_at(p, pos + 2)} << 8 | byte_at(p, pos + 3);
    const bool last = (byte_at(p, pos) & 0x80u) != 0;
    pos += 4 + size;
    if (last) {
      ++blocks;
      break;
    }
  }
  BitReader r(p.subspan(8, 34));
  const std::uint64_t min_block = r.bits(16);
  const std::uint64_t max_block = r.bits(16);
  r.bits(48);  // frame sizes
  const std::uint64_t rate = r.bits(20);
  const std::uint64_t channels = r.bits(3) + 1;
  const std::uint64_t bits = r.bits(5) + 1;
  const std::uint64_t samples = r.bits(36);
  return std::vector<Field>{Field::of_number("sample_rate", rate),
                            Field::of_number("channels", channels),
                            Field::of_number("bits_per_sample", bits),
                            Field::of_number("samples", samples),
                            Field::of_number("min_block", min_block),
                            Field::of_number("max_block", max_block),
                            Field::of_number("blocks", blocks)};
}

FieldList decode_alac_config(Bytes p) {
  // version and flags, then the 24-byte decoder configuration.
  if (p.size() < 28) return std::nullopt;
  return std::vector<Field>{Field::of_number("frame_length", *read_u32_be(p, 4)),
                            Field::of_number("bit_depth", p[9]),
                            Field::of_number("channels", p[13]),
                            Field::of_number("max_run", *read_u16_be(p, 14)),
                            Field::of_number("max_frame_bytes", *read_u32_be(p, 16)),
                            Field::of_number("avg_bitrate", *read_u32_be(p, 20)),
                            Field::of_number("sample_rate", *read_u32_be(p, 24))};
}

FieldList decode_colour(Bytes p) {
  if (p.size() < 4) return std::nullopt;
  const std::string type = fourcc_text(p, 0);
  std::vector<Field> f{Field::of_text("colour_type", type)};
  if (type == "nclx" || type == "nclc") {
    if (p.size() < 10 || (type == "nclx" && p.size() < 11)) return std::nullopt;
    f.push_back(Field::of_number("primaries", *read_u16_be(p, 4)));
    f.push_back(Field::of_number("transfer", *read_u16_be(p, 6)));
    f.push_back(Field::of_number("matrix", *read_u16_be(p, 8)));
    if (type == "nclx") f.push_back(Field::of_boolean("full_range", (p[10] & 0x80u) != 0));
    return f;
  }
  if (type == "prof" || type == "rICC") {
    f.push_back(Field::of_number("icc_size", p.size() - 4));
    // The ICC header: device class at 12, colour space at 16.
    if (p.size() >= 4 + 20) {
      f.push_back(Field::of_text("icc_class", fourcc_text(p, 4 + 12)));
      f.push_back(Field::of_text("icc_space", fourcc_text(p, 4 + 16)));
    }
    return f;
  }
  return f;
}

FieldList decode_pixel_aspect(Bytes p) {
  if (p.size() < 8) return std::nullopt;
  return std::vector<Field>{Field::of_number("h_spacing", *read_u32_be(p, 0)),
                            Field::of_number("v_spacing", *read_u32_be(p, 4))};
}

FieldList decode_bitrate(Bytes p) {
  if (p.size() < 12) return std::nullopt;
  return std::vector<Field>{Field::of_number("buffer_size", *read_u32_be(p, 0)),
                            Field::of_number("max_bitrate", *read_u32_be(p, 4)),
                            Field::of_number("avg_bitrate", *read_u32_be(p, 8))};
}

FieldList decode_field_order(Bytes p) {
  if (p.size() < 2) return std::nullopt;
  return std::vector<Field>{Field::of_number("fields", p[0]), Field::of_number("order", p[1])};
}

FieldList decode_light_level(Bytes p) {
  if (p.size() < 4) return std::nullopt;
  return std::vector<Field>{Field::of_number("max_cll", *read_u16_be(p, 0)),
                            Field::of_number("max_fall", *read_u16_be(p, 2))};
}

FieldList decode_mastering_display(Bytes p) {
  if (p.size() < 24) return std::nullopt;
  static constexpr std::array<std::string_view, 8> NAMES = {
      "green_x", "green_y", "blue_x", "blue_y", "red_x", "red_y", "white_x", "white_y"};
  std::vector<Field> f;
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    f.push_back(Field::of_word(NAMES[i], chromaticity(*read_u16_be(p, 2 * i))));
  }
  f.push_back(Field::of_word("max_luminance", decimal_text(*read_u32_be(p, 16), 4)));
  f.push_back(Field::of_word("min_luminance", decimal_text(*read_u32_be(p, 20), 4)));
  return f;
}

FieldList decode_channel_layout(Bytes p) {
  // version and flags, layout tag, bitmap, count of 20-byte descriptions.
  if (p.size() < 16) return std::nullopt;
  const std::uint32_t tag = *read_u32_be(p, 4);
  const std::uint32_t count = *read_u32_be(p, 12);
  if (count > (p.size() - 16) / 20) return std::nullopt;
  std::vector<Field> f{Field::of_number("layout_tag", tag)};
  add_name(f, "layout", channel_layout_name(tag));
  if (tag > 0x10000) f.push_back(Field::of_number("channels", tag & 0xFFFFu));
  f.push_back(Field::of_number("bitmap", *read_u32_be(p, 8)));
  f.push_back(Field::of_number("descriptions", count));
  return f;
}

namespace {

struct ConfigDecoder {
  FourCC type;
  FieldList (*decode)(Bytes);
};
constexpr std::array<ConfigDecoder, 17> CONFIG_DECODERS = {{
    {"avcC"_4cc, decode_avc_config},    {"hvcC"_4cc, decode_hevc_config},
    {"av1C"_4cc, decode_av1_config},    {"vpcC"_4cc, decode_vp_config},
    {"esds"_4cc, decode_esds},          {"dOps"_4cc, decode_opus_config},
    {"dac3"_4cc, decode_ac3_config},    {"dec3"_4cc, decode_eac3_config},
    {"dfLa"_4cc, decode_flac_config},   {"alac"_4cc, decode_alac_config},
    {"colr"_4cc, decode_colour},        {"pasp"_4cc, decode_pixel_aspect},
    {"btrt"_4cc, decode_bitrate},       {"fiel"_4cc, decode_field_order},
    {"clli"_4cc, decode_light_level},   {"mdcv"_4cc, decode_mastering_display},
    {"chan"_4cc, decode_channel_layout},
}};

}  // namespace

FieldList decode_codec_config(const FourCC& type, Bytes payload) {
  for (const ConfigDecoder& d : CONFIG_DECODERS) {
    if (d.type == type) return d.decode(payload);
  }
  return std::nullopt;
}

}  // namespace boxwalk

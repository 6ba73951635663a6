// tracks_test.cpp: the decoders of tracks, codecs, fragments and protection on
// the layouts they know and on bytes that do not fit them, and the walk of
// fragmented files, which reads fragment headers but no media.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/codec_config.h"
#include "decoders/fragments.h"
#include "decoders/names.h"
#include "decoders/protection.h"
#include "decoders/sample_entries.h"
#include "decoders/id3.h"
#include "listing/signature.h"
#include "decoders/track_headers.h"
#include "decoders/media_header.h"
#include "decoder_rows.h"
#include "listing_text.h"
#include "mp4_bytes.h"
#include "print/text_printer.h"
#include "walk/box_types.h"
#include "listing/walker.h"

namespace boxwalk::test {
namespace {

// Builds the Bytes the decoders take from the vector's data pointer and length.
Bytes bytes_of(const ByteVec& v) { return Bytes(v.data(), v.size()); }
// The first count bytes of v; count must not exceed v.size(). The 13-byte iods payload (4 header
// bytes and a 9-byte descriptor) cut to 12 loses its last profile byte.
ByteVec bytes_prefix(const ByteVec& v, std::ptrdiff_t count) { return ByteVec(v.begin(), v.begin() + count); }

// For decoders that return a bare field list, such as iso6709_fields: "(none)" marks a refused
// input, kept apart from a decoded list.
std::string shown(const std::optional<std::vector<Field>>& fields) {
  return fields ? fields_text(*fields) : "(none)";
}

// A decoded box as its line and entries, its table's after the others:
// "fields | [1] fields | [2] ...".
std::string shown(const std::optional<DecodedBox>& box) {
  // A refused box is "(none)", while an accepted box with no fields gives the empty string, as
  // nmhd's full-box header alone does below.
  if (!box) return "(none)";
  std::string out = fields_text(box->fields);
  // Entries held in the box are numbered from 1 first; table rows, decoded one at a time by
  // table_entry, continue the count, so two held entries and a table of three give [1] to [5].
  for (std::size_t i = 0; i < box->entries.size(); ++i) {
    out += " | [" + std::to_string(i + 1) + "] " + fields_text(box->entries[i].fields);
  }
  for (std::uint64_t i = 0; i < box->table_count; ++i) {
    out += " | [" + std::to_string(box->entries.size() + i + 1) + "] " +
           fields_text(box->table_entry(i).fields);
  }
  return out;
}

// name labels the row in traces; the data-entry rows below use it as the box type instead.
struct Case {
  const char* name;
  ByteVec bytes;
  std::string want;
};

// A version 0 full-box header with no flags: four zero bytes.
const ByteVec VFH = u32be(0);
// Packs the version into the top byte and the flags into the low 24 bits, big-endian: vfh(1, 0x5)
// is 01 00 00 05. Flags wider than 24 bits would run into the version byte, so callers keep them
// below 0x1000000.
ByteVec vfh(std::uint8_t version, std::uint32_t flags) {
  return u32be(std::uint32_t{version} << 24 | flags);
}

TEST(CodecConfig, VideoConfigurations) {
  // Parameter sets as avcC stores them, each behind a 16-bit length: an SPS of 3 bytes here and a
  // PPS of 2.
  const ByteVec sps = cat({u16be(3), ByteVec{0x67, 0x64, 0x00}});
  const ByteVec pps = cat({u16be(2), ByteVec{0x68, 0xEE}});
  struct ConfigCase {
    const char* type;
    ByteVec bytes;
    std::string want;
  };
  // In the first avcC, 0xFF's low two bits (3) give nal_length 4, 0xE1's low five bits one SPS,
  // the byte after the SPS one PPS, and the trailing bytes their low bits: 0xFD & 3 = 1 (4:2:0),
  // 0xFA & 7 = 2 (8 + 2 = 10 bits), 0xF8 & 7 = 0 (8 bits). In the hvcC, 0x22 puts tier 1 (high) in
  // bit 5 and profile 2 in the low five bits, level 123 is 30 × 4.1, and 0xFE, 0xFA, 0xF9 give
  // 4:2:2, 10 and 9 bits.
  const ConfigCase cases[] = {
      // High profile: chroma and bit depths after the parameter sets.
      {"avcC", cat({ByteVec{1, 100, 0, 31, 0xFF, 0xE1}, sps, ByteVec{1}, pps, ByteVec{0xFD, 0xFA, 0xF8, 0}}),
       "version=1 profile=100 profile_name=\"High\" compatibility=0 level=31 level_name=\"3.1\" nal_length=4 sps=1 "
       "pps=1 chroma=4:2:0 bit_depth=10 bit_depth_chroma=8"},
      // Baseline with constraint set 1 is Constrained Baseline; a 2-byte NAL length.
      {"avcC", cat({ByteVec{1, 66, 0xC0, 10, 0xFD, 0xE1}, sps, ByteVec{0}}),
       "version=1 profile=66 profile_name=\"Constrained Baseline\" compatibility=192 level=10 "
       "level_name=\"1\" nal_length=2 sps=1 pps=0"},
      {"avcC", cat({ByteVec{1, 110, 0x10, 40, 0xFF, 0xE0, 0}}),
       "version=1 profile=110 profile_name=\"High 10 Intra\" compatibility=16 level=40 level_name=\"4\" nal_length=4 sps=0 pps=0"},
      // A parameter set longer than what is left.
      {"avcC", cat({ByteVec{1, 66, 0, 10, 0xFF, 0xE1}, u16be(9), ByteVec{0x67}}), "(none)"},
      {"hvcC",
       cat({ByteVec{1, 0x22}, repeat(0, 10), ByteVec{123, 0xF0, 0, 0xFC, 0xFE, 0xFA, 0xF9},
            u16be(0), ByteVec{0x0F, 2}, ByteVec{0xA0}, u16be(1), u16be(1), ByteVec{0x40},
            ByteVec{0x21}, u16be(2), u16be(1), ByteVec{0x42}, u16be(0)}),
       "version=1 profile=2 profile_name=\"Main 10\" tier=high level=123 level_name=\"4.1\" chroma=4:2:2 "
       "bit_depth=10 bit_depth_chroma=9 frame_rate=0 nal_length=4 vps=1 sps=2 pps=0"},
      {"hvcC", ByteVec(22, 0), "(none)"},
      // Profile 0, level 8 (4.0), 10-bit 4:2:0, an initial delay of 3.
      {"av1C", ByteVec{0x81, 0x08, 0x4C, 0x12}, "version=1 profile=0 profile_name=\"Main\" level=8 level_name=\"4.0\" "
                                                 "tier=main bit_depth=10 monochrome=false chroma=4:2:0 initial_delay=3"},
      {"av1C", ByteVec{0x81, 0x48, 0xE0, 0}, "version=1 profile=2 profile_name=\"Professional\" level=8 level_name=\"4.0\" "
                                              "tier=high bit_depth=12 monochrome=false chroma=4:4:4"},
      {"av1C", ByteVec{0x01, 0x08, 0x4C, 0}, "(none)"},  // no marker bit
      {"vpcC", cat({vfh(1, 0), ByteVec{2, 31, 0xA3, 9, 16, 9}, u16be(0)}),
       "version=1 profile=2 level=31 level_name=\"3.1\" bit_depth=10 chroma=4:2:0 chroma_siting=colocated "
       "full_range=true primaries=9 primaries_name=\"BT.2020, BT.2100\" transfer=16 "
       "transfer_name=\"SMPTE ST 2084, ITU BT.2100 PQ\" matrix=9 "
       "matrix_name=\"BT.2020 non-constant luminance, BT.2100 YCbCr\""},
      {"vpcC", cat({vfh(1, 0), ByteVec{0, 10, 0x84}}), "(none)"},
      {"colr", cat({str("nclx"), u16be(9), u16be(16), u16be(9), ByteVec{0x80}}),
       "colour_type=\"nclx\" primaries=9 primaries_name=\"BT.2020, BT.2100\" transfer=16 "
       "transfer_name=\"SMPTE ST 2084, ITU BT.2100 PQ\" matrix=9 "
       "matrix_name=\"BT.2020 non-constant luminance, BT.2100 YCbCr\" full_range=true"},
      // HLG and sRGB transfers; codes without a name have none.
      {"colr", cat({str("nclx"), u16be(1), u16be(18), u16be(0), ByteVec{0}}),
       "colour_type=\"nclx\" primaries=1 primaries_name=\"BT.709\" transfer=18 "
       "transfer_name=\"BT.2100 HLG, ARIB STD-B67\" matrix=0 matrix_name=\"Identity matrix\" full_range=false"},
      {"colr", cat({str("nclx"), u16be(3), u16be(13), u16be(15), ByteVec{0}}),
       "colour_type=\"nclx\" primaries=3 transfer=13 transfer_name=\"sRGB or sYCC\" matrix=15 full_range=false"},
      {"colr", cat({str("nclc"), u16be(1), u16be(1), u16be(1)}),
       "colour_type=\"nclc\" primaries=1 primaries_name=\"BT.709\" transfer=1 transfer_name=\"BT.709\" matrix=1 "
       "matrix_name=\"BT.709\""},
      // Each code in its own place: a QuickTime nclc has no range byte.
      {"colr", cat({str("nclc"), u16be(6), u16be(7), u16be(5)}),
       "colour_type=\"nclc\" primaries=6 primaries_name=\"BT.601\" transfer=7 transfer_name=\"SMPTE 240 M\" "
       "matrix=5 matrix_name=\"BT.470 System B, G (historical)\""},
      {"colr", cat({str("nclc"), u16be(1), u16be(1)}), "(none)"},
      // Some writers leave out the full-range byte.
      {"colr", cat({str("nclx"), u16be(1), u16be(1), u16be(1)}),
       "colour_type=\"nclx\" primaries=1 primaries_name=\"BT.709\" transfer=1 transfer_name=\"BT.709\" matrix=1 "
       "matrix_name=\"BT.709\""},
      {"colr", cat({str("nclx"), u16be(1), u16be(1), ByteVec{0}}), "(none)"},
      {"colr", cat({str("prof"), repeat(0, 12), str("mntrRGB "), repeat(0, 8)}),
       "colour_type=\"prof\" icc_size=28 icc_class=\"mntr\" icc_space=\"RGB \""},
      {"pasp", cat({u32be(4), u32be(3)}), "h_spacing=4 v_spacing=3"},
      // Two 32-bit spacings at least: a byte short is not decoded, more is read past.
      {"pasp", ByteVec{0, 0, 0, 4, 0, 0, 0}, "(none)"},
      {"pasp", cat({u32be(40), u32be(33), u32be(7)}), "h_spacing=40 v_spacing=33"},
      {"btrt", cat({u32be(1), u32be(2), u32be(3)}), "buffer_size=1 max_bitrate=2 avg_bitrate=3"},
      {"fiel", ByteVec{2, 9}, "fields=2 order=9"},
      {"clli", cat({u16be(1000), u16be(400)}), "max_cll=1000 max_fall=400"},
      // BT.2020 primaries, D65 white, 1000 and 0.005 cd/m².
      {"mdcv", cat({u16be(8500), u16be(39850), u16be(6550), u16be(2300), u16be(35400), u16be(14600),
                    u16be(15635), u16be(16450), u32be(10000000), u32be(50)}),
       "green_x=0.17 green_y=0.797 blue_x=0.131 blue_y=0.046 red_x=0.708 red_y=0.292 "
       "white_x=0.3127 white_y=0.329 max_luminance=1000 min_luminance=0.005"},
      {"mdcv", repeat(0, 23), "(none)"},
  };
  // The trace names the type and the expected text, since several rows share a type.
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Read the same as an item property.
    EXPECT_TRUE(box_type(four(c.type), "ipco"_4cc).property);
    // decode_by_row picks the decoder from the pair of type and parent; the configurations are
    // looked up under stsd.
    EXPECT_EQ(shown(decode_by_row(four(c.type), "stsd"_4cc, bytes_of(c.bytes))), c.want);
  }
}

// The boxes of tracks, sample entries and image items beside the codec
// configurations, each where the type table finds it, decoded and one byte short.
TEST(CodecConfig, MoreBoxesOfTracksEntriesAndItems) {
  // Unlike the codec configurations, these boxes sit under different parents, so each row names
  // the parent the lookup needs.
  struct MoreCase {
    const char* type;
    const char* parent;
    ByteVec bytes;
    const char* want;
  };
  // An initial object descriptor (tag 0x10, 7 bytes): ID 1, no URL, five profiles.
  const ByteVec iods = cat({VFH, ByteVec{0x10, 0x07, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0x15, 0xFE}});
  // An identity matrix: 1.0 as 0x10000 in the 16.16 values and as 0x40000000 in the 2.30 ones, the
  // 36 bytes the text row under gmhd reads; 35 are refused.
  const ByteVec identity = cat({u32be(0x10000), u32be(0), u32be(0), u32be(0), u32be(0x10000), u32be(0),
                                u32be(0), u32be(0), u32be(0x40000000)});
  // Dolby Vision 1.0, profile 8 level 6, RPU and base layer, compatibility 1: 0001000 000110 1 0 1, 0001.
  const ByteVec dovi = cat({ByteVec{1, 0}, u16be(8 << 9 | 6 << 3 | 5), ByteVec{0x10}, repeat(0, 19)});
  // cslg version 0 reads its 32-bit fields as signed, so 0xFFFFFC00 is -1024; version 1 widens
  // them to 64 bits, where all ones is -1. clef's height 1080 << 16 | 0x8000 is 1080.5 in 16.16.
  // ccst's 0xBC is 1 0 1111 00: all-intra set, intra prediction clear, 15 references. In cmpd,
  // types 1 and 4 to 6 have names, 0x8000 takes the URI after it, and an unnamed type such as 40
  // is shown as its number. dvvC's four bytes stop before the compatibility byte, so it is left
  // out.
  const MoreCase cases[] = {
      {"iods", "moov", iods,
       "od_id=1 od_profile=255 scene_profile=255 audio_profile=41 visual_profile=21 graphics_profile=254"},
      {"iods", "moov", bytes_prefix(iods, 12), "(none)"},
      {"cslg", "stbl", cat({VFH, u32be(1024), u32be(0xFFFFFC00), u32be(2048), u32be(0), u32be(90000)}),
       "shift=1024 least_delta=-1024 greatest_delta=2048 start=0 end=90000"},
      {"cslg", "stbl", cat({ByteVec{1, 0, 0, 0}, u64be(1), u64be(~std::uint64_t{0}), u64be(3), u64be(4), u64be(5)}),
       "shift=1 least_delta=-1 greatest_delta=3 start=4 end=5"},
      {"cslg", "stbl", cat({VFH, repeat(0, 19)}), "(none)"},
      {"nmhd", "minf", VFH, ""},
      {"nmhd", "minf", ByteVec{0, 0, 0}, "(none)"},
      {"text", "gmhd", identity, "rotation=0"},
      {"text", "gmhd", repeat(0, 35), "(none)"},
      {"pcmC", "ipcm", cat({VFH, ByteVec{1, 24}}), "little_endian=true sample_size=24"},
      {"pcmC", "ipcm", cat({VFH, ByteVec{0, 16}}), "little_endian=false sample_size=16"},
      {"pcmC", "ipcm", cat({VFH, ByteVec{0}}), "(none)"},
      // DSI version 1, bitstream 2, 48 kHz, frame rate 2, one presentation: 001 0000010 1 0010 000000001.
      {"dac4", "ac-4", ByteVec{0x20, 0xA4, 0x01}, "dsi_version=1 bitstream_version=2 sample_rate=48000 frame_rate_index=2 presentations=1"},
      {"dac4", "ac-4", ByteVec{0x20, 0xA4}, "(none)"},
      {"dvcC", "dvh1", dovi, "version=1.0 profile=8 level=6 rpu=true enhancement_layer=false base_layer=true compatibility=1"},
      {"dvvC", "dvh1", bytes_prefix(dovi, 4), "version=1.0 profile=8 level=6 rpu=true enhancement_layer=false base_layer=true"},
      {"dvcC", "dvh1", bytes_prefix(dovi, 3), "(none)"},
      // 4-byte NAL lengths, PTL present: OLS 0, 4:2:0, 10 bits, Main 10 (1), main tier, level 83.
      {"vvcC", "vvc1", cat({VFH, ByteVec{0xFF, 0x00, 0x1D, 0x5F, 0x01, 0x02, 83}}),
       "nal_length=4 ols=0 chroma=4:2:0 bit_depth=10 profile=1 tier=main level=83"},
      {"vvcC", "vvc1", cat({VFH, ByteVec{0xFC}}), "nal_length=3"},
      {"vvcC", "vvc1", cat({VFH, ByteVec{0xFF, 0x00, 0x1D, 0x5F, 0x01, 0x02}}), "(none)"},
      {"lhvC", "lhv1", cat({ByteVec{1, 0xF0, 0, 0xFC, 0x0B, 1, 0x21}, u16be(1), u16be(2), ByteVec{0xAA, 0xBB}}),
       "version=1 nal_length=4 temporal_layers=1 vps=0 sps=1 pps=0"},
      {"lhvC", "lhv1", cat({ByteVec{1, 0xF0, 0, 0xFC, 0x0B, 1, 0x21}, u16be(1), u16be(2), ByteVec{0xAA}}), "(none)"},
      {"mhaC", "mha1", cat({ByteVec{1, 0x0D, 6}, u16be(12), repeat(0, 12)}), "version=1 profile_level=13 channel_layout=6 config_size=12"},
      {"mhaC", "mha1", ByteVec{1, 0x0D, 6, 0}, "(none)"},
      {"clef", "tapt", cat({VFH, u32be(1920u << 16), u32be(1080u << 16 | 0x8000)}), "width=1920 height=1080.5"},
      {"prof", "tapt", cat({VFH, u32be(1440u << 16), u32be(1080u << 16)}), "width=1440 height=1080"},
      {"enof", "tapt", cat({VFH, u32be(1920u << 16), u16be(1080)}), "(none)"},
      {"cmpd", "ipco", cat({u32be(4), u16be(4), u16be(5), u16be(6), u16be(0x8000), str("urn:x"), ByteVec{0}}),
       "components=4 types=\"red green blue uri\""},
      {"cmpd", "ipco", cat({u32be(2), u16be(1), u16be(40)}), "components=2 types=\"Y 40\""},
      {"cmpd", "ipco", cat({u32be(2), u16be(1)}), "(none)"},
      {"uncC", "ipco", cat({ByteVec{1, 0, 0, 0}, str("rgb3")}), "version=1 profile=\"rgb3\""},
      {"uncC", "ipco",
       cat({VFH, u32be(0), u32be(3), u16be(0), ByteVec{7, 0, 0}, u16be(1), ByteVec{7, 0, 0}, u16be(2), ByteVec{15, 0, 0},
            ByteVec{0, 1, 0, 0}, u32be(0), u32be(0), u32be(0), u32be(1), u32be(0)}),
       "version=0 profile=\"????\" components=3 bit_depths=\"8 8 16\" sampling=0 interleave=1 block_size=0 "
       "pixel_size=0 row_align=0 tile_align=0 tile_columns=2 tile_rows=1"},
      {"uncC", "ipco", cat({VFH, u32be(0), u32be(1), u16be(0), ByteVec{7, 0, 0}, repeat(0, 23)}), "(none)"},
      {"cmpC", "ipco", cat({VFH, str("defl"), ByteVec{1}}), "compression_type=\"defl\" unit_type=1"},
      {"cmpC", "ipco", cat({VFH, str("defl")}), "(none)"},
      // Offsets of 32 bits (3), sizes of 16 (1): 011 001 00.
      {"icef", "ipco", cat({VFH, ByteVec{0x64}, u32be(2), repeat(0, 12)}), "units=2 offset_bits=32 size_bits=16"},
      {"icef", "ipco", cat({VFH, ByteVec{0x64}, u16be(2)}), "(none)"},
      {"ccst", "avc1", cat({VFH, ByteVec{0xBC}}), "all_intra=true intra_prediction=false max_references=15"},
      {"ccst", "avc1", VFH, "(none)"},
      {"auxi", "avc1", cat({VFH, str("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"), ByteVec{0}}),
       "aux_track_type=\"urn:mpeg:mpegB:cicp:systems:auxiliary:alpha\""},
      {"auxi", "avc1", ByteVec{0, 0}, "(none)"},
      {"ftab", "text", cat({u16be(2), u16be(1), ByteVec{5}, str("Arial"), u16be(3), ByteVec{1, 0xA5}}),
       "entries=2 fonts=\"1 Arial, 3 \u2022\""},
      {"ftab", "text", cat({u16be(2), u16be(1), ByteVec{5}, str("Arial"), u16be(3)}), "(none)"},
  };
  for (const MoreCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Every row's type, whatever parent it is decoded under, must also be an item property under
    // ipco.
    EXPECT_TRUE(box_type(four(c.type), "ipco"_4cc).property);
    EXPECT_EQ(shown(decode_by_row(four(c.type), four(c.parent), bytes_of(c.bytes))), c.want);
  }
  // QuickTime text's media information is found only in a gmhd (and as an
  // item property, read the same).
  EXPECT_EQ(box_type("text"_4cc, "minf"_4cc).decoder, decoder::none);
  EXPECT_EQ(box_type("text"_4cc, "ipco"_4cc).decoder, box_type("text"_4cc, "gmhd"_4cc).decoder);
}

// ID3v2 tags in an ID32 box: the tag's frames in versions 2.3 and 2.4, each
// kind of frame with its texts in each encoding, and tags that do not fit.
TEST(Id3Box, FramesOfEachKind) {
  // Builds an ID3v2 frame: four-character ID, 32-bit size, two flag bytes, body. The synchsafe
  // form fills only the two low bytes with 7 bits each, so bodies must stay under 16384 bytes.
  const auto frame = [](const char* id, const ByteVec& body, bool synchsafe_size) {
    const auto n = static_cast<std::uint32_t>(body.size());
    const std::uint32_t size = synchsafe_size ? ((n & 0x7F) | (n >> 7 & 0x7F) << 8) : n;
    return cat({str(id), u32be(size), u16be(0), body});
  };
  // Wraps frames in an ID32 box: full-box header, the 16-bit word the decoder shows as lang=eng,
  // then a 10-byte ID3 header of "ID3", major version, revision 0, flags 0 and a synchsafe size.
  // tag_size is passed apart from the frames so a row can declare less than they take.
  const auto id32 = [](std::uint8_t major, const ByteVec& frames, std::uint32_t tag_size) {
    const std::uint32_t size = (tag_size & 0x7F) | (tag_size >> 7 & 0x7F) << 8;
    return cat({VFH, u16be(0x15C7), str("ID3"), ByteVec{major, 0, 0}, u32be(size), frames});
  };
  struct Id3Case {
    const char* name;
    ByteVec bytes;
    std::string want;
  };
  // Version 2.3 frames with plain sizes: TIT2 in Latin-1 (encoding 0, so 0xE9 is é), COMM in
  // UTF-16 (encoding 1) whose empty description and text each start with a byte-order mark, APIC
  // with a MIME type, picture type 3 and 32 picture bytes, then 10 zero bytes of padding that
  // count as no frame.
  const ByteVec v23 = cat({frame("TIT2", cat({ByteVec{0}, str("Caf"), ByteVec{0xE9}}), false),
                           frame("COMM", cat({ByteVec{1}, str("eng"), ByteVec{0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'h', 0, 'i', 0}}), false),
                           frame("APIC", cat({ByteVec{0}, str("image/png"), ByteVec{0, 3}, str("Cover"), ByteVec{0}, repeat(7, 32)}), false),
                           repeat(0, 10)});
  // 130 bytes: a size that reads otherwise when it is not taken as synchsafe (0x01 0x02).
  const ByteVec long_text = cat({ByteVec{3}, repeat('a', 129)});
  // Version 2.4 frames with synchsafe sizes: TXXX in UTF-8 (encoding 3) with description and value
  // split by a zero byte, a 130-byte TPE1, USLT in UTF-16BE (encoding 2) whose empty description
  // ends in two zero bytes, and PRIV, reported only by its size.
  const ByteVec v24 = cat({frame("TXXX", cat({ByteVec{3}, str("mood"), ByteVec{0}, str("calm")}), true),
                           frame("TPE1", long_text, true),
                           frame("USLT", cat({ByteVec{2}, str("fra"), ByteVec{0, 0, 0, 'l', 0, 'a'}}), true),
                           frame("PRIV", repeat(1, 5), true)});
  // The third row declares a tag of 30 bytes: TIT2 takes 10 + 5 = 15, and COMM's 14-byte body
  // would end at 15 + 10 + 14 = 39, so COMM is listed with a problem and APIC is not reached.
  const Id3Case cases[] = {
      {"version 2.3: Latin-1, UTF-16 with its mark, a front cover", id32(3, v23, static_cast<std::uint32_t>(v23.size())),
       "lang=eng tag_version=2.3.0 frames=3 | [1] frame=\"TIT2\" text=\"Caf\u00e9\" | "
       "[2] frame=\"COMM\" lang=eng description=\"\" text=\"hi\" | "
       "[3] frame=\"APIC\" mime=\"image/png\" picture_type=3 picture=front_cover description=\"Cover\" picture_size=32"},
      {"version 2.4: synchsafe frame sizes, UTF-8 and UTF-16BE, a frame of another kind",
       id32(4, v24, static_cast<std::uint32_t>(v24.size())),
       "lang=eng tag_version=2.4.0 frames=4 | [1] frame=\"TXXX\" description=\"mood\" text=\"calm\" | "
       "[2] frame=\"TPE1\" text=\"" + std::string(129, 'a') + "\" | "
       "[3] frame=\"USLT\" lang=fra description=\"\" text=\"la\" | [4] frame=\"PRIV\" size=5"},
      {"a frame past the tag's size", id32(3, v23, 30),
       "lang=eng tag_version=2.3.0 frames=2 | [1] frame=\"TIT2\" text=\"Caf\u00e9\" | "
       "[2] frame=\"COMM\" problem=\"frame reaches past the tag\""},
      {"no ID3 header", cat({VFH, u16be(0x15C7), str("ID4"), ByteVec{3, 0, 0}, u32be(0)}), "(none)"},
      {"a header cut short", cat({VFH, u16be(0x15C7), str("ID3"), ByteVec{3, 0, 0}, u16be(0)}), "(none)"},
  };
  for (const Id3Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(decode_id3_box(bytes_of(c.bytes))), c.want);
  }
  // The type table routes ID32 under meta to the ID3 decoder that decode_id3_box stands for above.
  EXPECT_EQ(box_type("ID32"_4cc, "meta"_4cc).decoder, decoder::id3);
}

// The MPEG-4 descriptors of an esds: an ES descriptor holding a decoder
// configuration holding the decoder's own configuration.
ByteVec descriptor(std::uint8_t tag, const ByteVec& payload, bool long_length = false) {
  // Writes an MPEG-4 descriptor: tag, size, payload. The size is one byte, so payloads stay under
  // 128 bytes; long_length puts three 0x80 bytes before it, the same size in the four-byte form
  // whose set top bits say more bytes follow.
  ByteVec out{tag};
  if (long_length) out.insert(out.end(), {0x80, 0x80, 0x80});
  out.push_back(static_cast<std::uint8_t>(payload.size()));
  return cat({out, payload});
}
// An ES descriptor (tag 3) with ES_ID 1 and no flags holds a decoder configuration (tag 4) and an
// SL configuration (tag 6, predefined 2). The configuration carries the object type, stream type
// << 2 | 1, a 24-bit buffer size 00 01 00 (256) and the two bit rates; an empty specific leaves
// out the decoder-specific descriptor (tag 5).
ByteVec esds(std::uint8_t object, std::uint8_t stream, const ByteVec& specific, bool long_length = false) {
  const ByteVec config = descriptor(
      4, cat({ByteVec{object, static_cast<std::uint8_t>(stream << 2 | 1), 0, 0x01, 0x00},
              u32be(128000), u32be(96000), specific.empty() ? ByteVec{} : descriptor(5, specific, long_length)}),
      long_length);
  return cat({VFH, descriptor(3, cat({u16be(1), ByteVec{0}, config, descriptor(6, {2})}), long_length)});
}

TEST(CodecConfig, AudioConfigurations) {
  struct ConfigCase {
    const char* type;
    ByteVec bytes;
    std::string want;
  };
  // The fields every MPEG-4 Audio row shares, up to where the decoder-specific configuration
  // begins.
  const std::string mpeg4_audio = "es_id=1 object_type=64 object=\"MPEG-4 Audio\" stream_type=5 stream=audio "
                                  "buffer_size=256 max_bitrate=128000 avg_bitrate=96000 ";
  // After USAC's escaped object type, F9 46 40 goes on with frequency index 0011 (48000) and
  // channel configuration 0010. dOps output gain is signed 8.8: 0xFF80 is -0.5, 0x0100 is 1.
  // Mapping family 1 adds stream and coupled counts and one mapping byte per channel, six here. In
  // dec3, 0x0600 >> 3 is 192 kbit/s and a substream count of 0 means one. dfLa's 0x80 sets the
  // last-block bit on block type 0, STREAMINFO. chan's tag 101 << 16 | 2 keeps the channel count
  // in its low 16 bits.
  const ConfigCase cases[] = {
      // AAC LC, 44100 Hz (index 4), stereo: 00010 0100 0010 000.
      {"esds", esds(0x40, 5, {0x12, 0x10}),
       mpeg4_audio + "audio_object_type=2 audio_object=\"AAC LC\" sample_rate=44100 channel_config=2"},
      // Lengths written in four bytes; HE-AAC (5) with an explicit 24-bit rate of 7000 Hz.
      {"esds", esds(0x40, 5, {0x2F, 0x80, 0x0D, 0xAC, 0x08}, true),
       mpeg4_audio + "audio_object_type=5 audio_object=\"SBR\" sample_rate=7000 channel_config=1"},
      // An escaped object type: 31, then 6 bits of 32 + n (USAC is 42: n = 10).
      {"esds", esds(0x40, 5, {0xF9, 0x46, 0x40}),
       mpeg4_audio + "audio_object_type=42 audio_object=\"USAC\" sample_rate=48000 channel_config=2"},
      {"esds", esds(0x20, 4, {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5}),
       "es_id=1 object_type=32 object=\"MPEG-4 Visual\" stream_type=4 stream=visual buffer_size=256 "
       "max_bitrate=128000 avg_bitrate=96000 profile_level=245"},
      {"esds", esds(0x6B, 5, {}),
       "es_id=1 object_type=107 object=\"MPEG-1 Audio\" stream_type=5 stream=audio buffer_size=256 "
       "max_bitrate=128000 avg_bitrate=96000"},
      {"esds", cat({VFH, ByteVec{3, 9, 0, 1}}), "(none)"},  // the ES descriptor runs past the end
      {"dOps", cat({ByteVec{0, 2}, u16be(312), u32be(48000), u16be(0xFF80), ByteVec{0}}),
       "version=0 channels=2 pre_skip=312 input_sample_rate=48000 output_gain=-0.5 mapping_family=0"},
      {"dOps", cat({ByteVec{0, 6}, u16be(312), u32be(48000), u16be(0x0100), ByteVec{1, 4, 2}, repeat(0, 6)}),
       "version=0 channels=6 pre_skip=312 input_sample_rate=48000 output_gain=1 mapping_family=1 "
       "streams=4 coupled=2"},
      {"dOps", cat({ByteVec{0, 6}, u16be(312), u32be(48000), u16be(0), ByteVec{1, 4, 2}, repeat(0, 5)}),
       "(none)"},  // the channel mapping is a byte short
      // 44.1 kHz (1), bsid 8, bsmod 0, 3/2 (7) with LFE, 448 kbit/s (15):
      // 01 01000 000 111 1 01111 00000.
      {"dac3", ByteVec{0x50, 0x3D, 0xE0}, "sample_rate=44100 bsid=8 bsmod=0 acmod=7 channels=6 lfe=true bitrate=448000"},
      // The first and last bit rate codes (32 and 640 kbit/s), and the first code
      // past them, which has no rate: 00 01000 000 010 0 rrrrr 00000.
      {"dac3", ByteVec{0x10, 0x10, 0x00}, "sample_rate=48000 bsid=8 bsmod=0 acmod=2 channels=2 lfe=false bitrate=32000"},
      {"dac3", ByteVec{0x10, 0x12, 0x40}, "sample_rate=48000 bsid=8 bsmod=0 acmod=2 channels=2 lfe=false bitrate=640000"},
      {"dac3", ByteVec{0x10, 0x12, 0x60}, "sample_rate=48000 bsid=8 bsmod=0 acmod=2 channels=2 lfe=false"},
      // 192 kbit/s, one substream: 48 kHz, bsid 16, 2/0, no LFE, no dependent substreams.
      {"dec3", ByteVec{0x06, 0x00, 0x20, 0x04, 0x00},
       "bitrate=192000 substreams=1 sample_rate=48000 bsid=16 bsmod=0 acmod=2 channels=2 lfe=false dependent=0"},
      {"dec3", ByteVec{0x06, 0x00, 0x20, 0x04}, "(none)"},
      // STREAMINFO (last block): blocks of 4608, 44100 Hz, 2 channels, 16 bits, 88200 samples.
      {"dfLa", cat({VFH, ByteVec{0x80, 0, 0, 34}, u16be(4608), u16be(4608), repeat(0, 6),
                    ByteVec{0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x01, 0x58, 0x88}, repeat(0, 16)}),
       "sample_rate=44100 channels=2 bits_per_sample=16 samples=88200 min_block=4608 max_block=4608 blocks=1"},
      {"dfLa", cat({VFH, ByteVec{0x81, 0, 0, 34}, repeat(0, 34)}), "(none)"},  // not STREAMINFO first
      {"alac", cat({VFH, u32be(4096), ByteVec{0, 24, 40, 10, 14, 6}, u16be(255), u32be(0), u32be(0), u32be(96000)}),
       "frame_length=4096 bit_depth=24 channels=6 max_run=255 max_frame_bytes=0 avg_bitrate=0 sample_rate=96000"},
      {"chan", cat({VFH, u32be(101u << 16 | 2), u32be(0), u32be(0)}),
       "layout_tag=6619138 layout=\"stereo\" channels=2 bitmap=0 descriptions=0"},
      {"chan", cat({VFH, u32be(0), u32be(0), u32be(2), repeat(0, 39)}), "(none)"},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // As with video, every audio configuration type must also be an item property under ipco.
    EXPECT_TRUE(box_type(four(c.type), "ipco"_4cc).property);
    EXPECT_EQ(shown(decode_by_row(four(c.type), "stsd"_4cc, bytes_of(c.bytes))), c.want);
  }
}

// A visual, an audio (each QuickTime version) and a timecode sample entry, and
// where the boxes inside each start.
TEST(SampleEntries, Layouts) {
  // A Pascal string for the compressor name: length 5, five characters, and padding to the 32
  // bytes the field takes.
  const ByteVec name = cat({ByteVec{5}, str("Lavc!"), repeat(0, 26)});
  // Visual fields: 6 reserved bytes, data reference 1, 16 reserved bytes, 64 × 48, resolutions 72
  // and 0x00488000 (72.5 in 16.16), 4 reserved, one frame, the 32-byte name, depth 24 and -1; with
  // the 8-byte box header that is 86 bytes, where pasp starts.
  const ByteVec visual = box("avc1", cat({repeat(0, 6), u16be(1), repeat(0, 16), u16be(64), u16be(48),
                                          u32be(72u << 16), u32be(0x00488000), u32be(0), u16be(1), name,
                                          u16be(24), u16be(0xFFFF), box("pasp", cat({u32be(1), u32be(1)}))}));
  // Version 0 sound fields after the 8-byte base: version, revision, vendor, 2 channels, 16 bits,
  // two reserved words and 44100 in 16.16; 8 + 20 plus the box header put btrt at 36.
  const ByteVec sound_v0 = cat({repeat(0, 6), u16be(1), u16be(0), u16be(0), u32be(0), u16be(2), u16be(16),
                                u16be(0), u16be(0), u32be(44100u << 16)});
  const ByteVec audio = box("mp4a", cat({sound_v0, box("btrt", repeat(0, 12))}));
  // Version 1 adds four 32-bit words after the version 0 fields, so children start at 36 + 16 =
  // 52; 0xBB800000 is 48000 << 16.
  const ByteVec audio_v1 = box("alac", cat({repeat(0, 6), u16be(1), u16be(1), u16be(0), u32be(0), u16be(2),
                                            u16be(16), u16be(0), u16be(0), u32be(0xBB800000),
                                            u32be(4096), u32be(0), u32be(0), u32be(2)}));
  // Version 2 stores its sample rate as a 64-bit IEEE double; memcpy takes 96000.5's bit pattern
  // so that u64be can write it big-endian.
  double rate = 96000.5;
  std::uint64_t rate_bits = 0;
  std::memcpy(&rate_bits, &rate, sizeof rate);
  // Version 2 keeps the version 0 layout, then 36 bytes of its own: struct size 72, the rate, 6
  // channels (not the 3 in the older slot), a word of 0x7F000000, 24 bits per channel, flags 0, 18
  // bytes and 1 frame per packet; 36 + 36 = 72.
  const ByteVec audio_v2 = box("lpcm", cat({repeat(0, 6), u16be(1), u16be(2), u16be(0), u32be(0), u16be(3),
                                            u16be(16), u16be(0xFFFE), u16be(0), u32be(0x00010000), u32be(72),
                                            u64be(rate_bits), u32be(6), u32be(0x7F000000), u32be(24),
                                            u32be(0), u32be(18), u32be(1)}));
  // Timecode fields: 6 reserved bytes, data reference, 4 reserved, flags 0x0B (bits 1, 2 and 8
  // set, 4 clear, as drop_frame, wraps_daily and counter are true and negatives false), timescale
  // 30000, frame duration 1001, 30 frames and a reserved byte; 8 + 26 = 34.
  const ByteVec timecode = box("tmcd", cat({repeat(0, 6), u16be(1), u32be(0), u32be(0x0B), u32be(30000),
                                            u32be(1001), ByteVec{30, 0}}));
  // The hvc1 row's 40 bytes after the base fall short of the 70 more a visual entry needs, so only
  // the base fields and a problem come out.
  const Case cases[] = {
      {"visual", visual,
       "format=\"avc1\" data_reference=1 width=64 height=48 horizontal_resolution=72 "
       "vertical_resolution=72.5 frames=1 compressor=\"Lavc!\" depth=24"},
      {"audio", audio, "format=\"mp4a\" data_reference=1 channels=2 sample_size=16 sample_rate=44100"},
      {"QuickTime sound version 1", audio_v1,
       "format=\"alac\" data_reference=1 version=1 channels=2 sample_size=16 sample_rate=48000 "
       "samples_per_packet=4096 bytes_per_packet=0 bytes_per_frame=0 bytes_per_sample=2"},
      {"QuickTime sound version 2", audio_v2,
       "format=\"lpcm\" data_reference=1 version=2 channels=6 bits_per_channel=24 sample_rate=96000.5 "
       "bytes_per_packet=18 frames_per_packet=1"},
      {"timecode", timecode,
       "format=\"tmcd\" data_reference=1 timescale=30000 frame_duration=1001 frames=30 drop_frame=true "
       "wraps_daily=true negatives=false counter=true"},
      {"a format of its own", box("abcd", cat({repeat(0, 6), u16be(2), repeat(0, 4)})),
       "format=\"abcd\" data_reference=2"},
      {"a visual entry cut short", box("hvc1", cat({repeat(0, 6), u16be(1), repeat(0, 40)})),
       "format=\"hvc1\" data_reference=1 problem=\"shorter than the fields of its kind\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields_text(decode_sample_entry(bytes_of(c.bytes)).fields), c.want);
  }
  const DecodedEntry v = decode_sample_entry(bytes_of(visual));
  // children_at counts from the start of the entry's box, header included, and children_end is the
  // entry's whole size.
  EXPECT_EQ(v.children_at, 86u);
  EXPECT_EQ(v.children_end, visual.size());
  EXPECT_EQ(decode_sample_entry(bytes_of(audio)).children_at, 36u);
  EXPECT_EQ(decode_sample_entry(bytes_of(audio_v1)).children_at, 52u);
  EXPECT_EQ(decode_sample_entry(bytes_of(audio_v2)).children_at, 72u);
  EXPECT_EQ(decode_sample_entry(bytes_of(timecode)).children_at, 34u);
  EXPECT_EQ(decode_sample_entry(bytes_of(cases[6].bytes)).children_end, 0u);  // no children known

  // The entries of an stsd, with their children's ranges from the payload start.
  const auto stsd = decode_sample_description(bytes_of(cat({VFH, u32be(2), visual, audio})));
  ASSERT_TRUE(stsd);
  ASSERT_EQ(stsd->entries.size(), 2u);
  EXPECT_EQ(stsd->entries[1].offset, 8 + visual.size());
  EXPECT_EQ(stsd->entries[1].children_at, 8 + visual.size() + 36);
  EXPECT_EQ(stsd->entries[1].children_end, 8 + visual.size() + audio.size());
  // A count of 3 with only two entries present makes the whole description refused.
  EXPECT_FALSE(decode_sample_description(bytes_of(cat({VFH, u32be(3), visual, audio}))));
}

// The entries of text and metadata tracks, and entries whose kind the track's
// handler gives: their fields, and where the boxes inside them start.
TEST(SampleEntries, KindsByHandlerAndFormat) {
  // The 8-byte base every sample entry starts with: 6 reserved bytes and data reference 1.
  const ByteVec base = cat({repeat(0, 6), u16be(1)});
  const ByteVec sound_v0 = cat({base, u16be(0), u16be(0), u32be(0), u16be(2), u16be(8), u16be(0), u16be(0),
                                u32be(8000u << 16)});
  const ByteVec vttc = box("vttC", str("WEBVTT"));
  // tx3g fields: display flags 0x20, justifications 1 and 0xFF (read signed as -1), RGBA
  // background, an 8-byte default text box and a style record of start 0, end 0, font 1, face 2,
  // size 18 and colour; 30 bytes, so with the base and box header ftab starts at 46.
  const ByteVec tx3g_fields = cat({u32be(0x20), ByteVec{1, 0xFF}, u32be(0x000000FF), repeat(0, 8), u16be(0),
                                   u16be(0), u16be(1), ByteVec{2, 18}, u32be(0xFFFFFFFF)});
  const ByteVec ftab = box("ftab", cat({u16be(1), u16be(1), ByteVec{5}, str("Arial")}));
  struct KindCase {
    const char* name;
    const char* handler;
    ByteVec bytes;
    const char* want;
    // 0 means the entry is expected to report no child boxes.
    std::uint64_t children_at;  // 0: none
  };
  // In the mett row with no base, the first 6 bytes of "application/json" are taken as reserved
  // and "at" as the data reference, 0x6174 = 24948; content_encoding then reads "ion/json" up to
  // the zero byte, and nothing is left for mime_format.
  const KindCase cases[] = {
      {"raw in a sound track is audio", "soun", box("raw ", cat({sound_v0, box("chan", repeat(0, 16))})),
       "format=\"raw \" data_reference=1 channels=2 sample_size=8 sample_rate=8000", 36},
      {"an audio format of no list, by its handler", "soun", box("iamf", cat({sound_v0, box("iacb", ByteVec{1})})),
       "format=\"iamf\" data_reference=1 channels=2 sample_size=8 sample_rate=8000", 36},
      {"WebVTT: boxes right after the base", "text", box("wvtt", cat({base, vttc})), "format=\"wvtt\" data_reference=1", 16},
      {"WebVTT without its handler", "", box("wvtt", cat({base, vttc})), "format=\"wvtt\" data_reference=1", 16},
      {"timed text", "sbtl", box("tx3g", cat({base, tx3g_fields, ftab})),
       "format=\"tx3g\" data_reference=1 display_flags=32 horizontal_justification=1 vertical_justification=-1 "
       "background_color=000000ff font_id=1 face_style=2 font_size=18 text_color=ffffffff", 46},
      {"timed text's layout in a QuickTime text entry", "text", box("text", cat({base, tx3g_fields, ftab})),
       "format=\"text\" data_reference=1 display_flags=32 horizontal_justification=1 vertical_justification=-1 "
       "background_color=000000ff font_id=1 face_style=2 font_size=18 text_color=ffffffff", 46},
      {"QuickTime text", "text",
       box("text", cat({base, u32be(1), u32be(0xFFFFFFFF), ByteVec{0, 0, 0, 0, 0xFF, 0xFF}, repeat(0, 16), u16be(3),
                        u16be(1), repeat(0, 3), ByteVec{0xFF, 0xFF, 0, 0, 0, 0}, ByteVec{3}, str("Geo")})),
       "format=\"text\" data_reference=1 display_flags=1 justification=-1 background_color=00000000ffff "
       "font_number=3 font_face=1 foreground_color=ffff00000000 font_name=\"Geo\"", 0},
      {"subtitles as XML", "subt", box("stpp", cat({base, str("ns"), ByteVec{0}, ByteVec{0}, str("image/png"), ByteVec{0}})),
       "format=\"stpp\" data_reference=1 namespace=\"ns\" schema_location=\"\" mime_types=\"image/png\"", 0},
      {"text metadata", "meta", box("mett", cat({base, ByteVec{0}, str("text/plain"), ByteVec{0}, box("btrt", repeat(0, 12))})),
       "format=\"mett\" data_reference=1 content_encoding=\"\" mime_format=\"text/plain\"", 28},
      {"XML metadata", "meta", box("metx", cat({base, str("gz"), ByteVec{0}, str("urn:x"), ByteVec{0}, ByteVec{0}})),
       "format=\"metx\" data_reference=1 content_encoding=\"gz\" namespace=\"urn:x\" schema_location=\"\"", 0},
      {"boxed metadata", "meta", box("mebx", cat({base, box("keys", box("lidl", ByteVec{}))})),
       "format=\"mebx\" data_reference=1", 16},
      // Without its reserved bytes, its text is read as them: the entry ends
      // before its second text does.
      {"text metadata without its reserved bytes", "meta", box("mett", cat({str("application/json"), ByteVec{0}})),
       "format=\"mett\" data_reference=24948 content_encoding=\"ion/json\" problem=\"shorter than the fields of its kind\"", 0},
      {"a format of no kind holding boxes", "hint", box("rtp ", cat({base, box("tims", u32be(90000))})),
       "format=\"rtp \" data_reference=1", 16},
      {"a format of no kind with fields of its own", "hint", box("rtp ", cat({base, u16be(1), u16be(1), u32be(1400)})),
       "format=\"rtp \" data_reference=1", 0},
      {"shorter than any entry", "soun", box("mp4a", repeat(0, 7)), "format=\"mp4a\" problem=\"shorter than a sample entry\"", 0},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty handler column passes a default FourCC, so the second wvtt row shows the format
    // alone choosing the kind.
    const FourCC handler = std::string_view(c.handler).empty() ? FourCC{} : four(c.handler);
    const DecodedEntry entry = decode_sample_entry(bytes_of(c.bytes), handler);
    EXPECT_EQ(fields_text(entry.fields), c.want);
    // An entry whose children_end is not past children_at counts as having no children.
    EXPECT_EQ(entry.children_end > entry.children_at ? entry.children_at : 0, c.children_at);
    if (c.children_at != 0) {
      // When children are expected, they run to the end of the entry's box.
      EXPECT_EQ(entry.children_end, c.bytes.size());
    }
  }
}

// Writes each value as a 32-bit big-endian two's-complement word; a track matrix takes nine.
ByteVec matrix(std::initializer_list<std::int32_t> values) {
  ByteVec out;
  for (const std::int32_t v : values) {
    const ByteVec word = u32be(static_cast<std::uint32_t>(v));
    out.insert(out.end(), word.begin(), word.end());
  }
  return out;
}

TEST(TrackHeaders, Matrices) {
  // Values 0, 1, 3, 4, 6 and 7 of the matrix are 16.16, where ONE is 1.0; values 2, 5 and 8 are
  // 2.30, where W is 1.0 and W / 4 is 0.25.
  constexpr std::int32_t ONE = 0x10000, W = 0x40000000;
  // Quarter turns, mirrored or not, print as rotation; scaling and a perspective term print the
  // matrix whole, each value in its own fixed point, so INT32_MIN / 65536 gives -32768.
  const Case cases[] = {
      {"identity", matrix({ONE, 0, 0, 0, ONE, 0, 0, 0, W}), "rotation=0"},
      {"90 clockwise", matrix({0, ONE, 0, -ONE, 0, 0, 48 * ONE, 0, W}), "rotation=90"},
      {"180", matrix({-ONE, 0, 0, 0, -ONE, 0, 64 * ONE, 48 * ONE, W}), "rotation=180"},
      {"270", matrix({0, -ONE, 0, ONE, 0, 0, 0, 64 * ONE, W}), "rotation=270"},
      {"mirrored", matrix({-ONE, 0, 0, 0, ONE, 0, 0, 0, W}), "rotation=0 mirror=true"},
      {"mirrored, then 90", matrix({0, -ONE, 0, -ONE, 0, 0, 0, 0, W}), "rotation=90 mirror=true"},
      {"scaled", matrix({2 * ONE, 0, 0, 0, ONE / 2, 0, 0, 0, W}), "matrix=2,0,0,0,0.5,0,0,0,1"},
      {"a perspective term", matrix({ONE, 0, W / 4, 0, ONE, 0, 0, 0, W}), "matrix=1,0,0.25,0,1,0,0,0,1"},
      // The first row is negated to look for a mirror: the most negative value
      // too, which a 32-bit negation cannot hold.
      {"the most negative first row", matrix({INT32_MIN, INT32_MIN, 0, 0, ONE, 0, 0, 0, W}),
       "matrix=-32768,-32768,0,0,1,0,0,0,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields_text(matrix_fields(bytes_of(c.bytes))), c.want);
  }
}

TEST(TrackHeaders, MovieAndTrackHeadersInFull) {
  const ByteVec identity = matrix({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
  // mvhd version 0: times 0, timescale 1000, duration 200 (0.200 s), rate 0x00018000 (1.5 in
  // 16.16), volume 0x00C0 (0.75 in 8.8), 10 reserved bytes, the matrix, 24 bytes of zero words and
  // next track 3.
  const ByteVec mvhd = cat({VFH, u32be(0), u32be(0), u32be(1000), u32be(200), u32be(0x00018000),
                            u16be(0x00C0), repeat(0, 10), identity, repeat(0, 24), u32be(3)});
  // Creation and modification times of 0 print as unset.
  const std::string t0 = "created=unset modified=unset ";
  EXPECT_EQ(shown(decode_movie_header(bytes_of(mvhd))),
            t0 + "timescale=1000 duration=200 duration_seconds=0.200 rate=1.5 volume=0.75 next_track=3");
  // Without room for the next track ID, the fields before it alone.
  EXPECT_EQ(shown(decode_movie_header(bytes_of(mvhd).first(mvhd.size() - 1))),
            t0 + "timescale=1000 duration=200 duration_seconds=0.200");
  // tkhd version 1 with flags 5: enabled (1) and in_preview (4) set, in_movie (2) clear; 64-bit
  // times, track 2, duration 5, layer 0xFFFF read signed as -1, volume 0x0100 (1 in 8.8), a
  // quarter-turn matrix and height 0x0438 << 16 | 0x8000, 1080.5.
  const ByteVec tkhd = cat({vfh(1, 0x5), u64be(0), u64be(0), u32be(2), u32be(0), u64be(5), repeat(0, 8),
                            u16be(0xFFFF), u16be(2), u16be(0x0100), u16be(0),
                            matrix({0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000}),
                            u32be(1920u << 16), u32be(0x04380000 | 0x8000)});
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd))),
            t0 + "track=2 duration=5 enabled=true in_movie=false in_preview=true layer=-1 "
                 "alternate_group=2 volume=1 width=1920 height=1080.5 rotation=90");
  // One byte short loses every field after the duration, and without the movie's timescale no
  // seconds are given.
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd).first(tkhd.size() - 1))),
            t0 + "track=2 duration=5");
  // With the movie's timescale known, the duration also in seconds.
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd).first(tkhd.size() - 1), 600)),
            t0 + "track=2 duration=5 duration_seconds=0.008");
  // 5 / 600 rounds to 0.008 and 5 / 1 gives 5.000: seconds keep three decimals.
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd).first(tkhd.size() - 1), 1)),
            t0 + "track=2 duration=5 duration_seconds=5.000");
}

TEST(TrackHeaders, EditsReferencesAndMediaHeaders) {
  // elst version 0: 32-bit durations and media times; 0xFFFFFFFF read signed is -1, an empty edit,
  // and rate 0x00008000 is 0.5 in 16.16.
  EXPECT_EQ(shown(decode_edit_list(bytes_of(cat({VFH, u32be(2), u32be(78), u32be(0xFFFFFFFF), u32be(0x00010000),
                                                  u32be(222), u32be(1024), u32be(0x00008000)})))),
            "entries=2 | [1] duration=78 media_time=-1 empty=true rate=1 | [2] duration=222 "
            "media_time=1024 rate=0.5");
  // Version 1 widens duration and media time to 64 bits: 1 << 33 is 8589934592.
  EXPECT_EQ(shown(decode_edit_list(bytes_of(cat({vfh(1, 0), u32be(1), u64be(1ULL << 33),
                                                  u64be(0xFFFFFFFFFFFFFFFFULL), u32be(0x00010000)})))),
            "entries=1 | [1] duration=8589934592 media_time=-1 empty=true rate=1");
  // Each edit's duration counts in the movie's timescale; its media time in
  // the track's, which comes after it in the file, so in units only.
  EXPECT_EQ(shown(decode_edit_list(bytes_of(cat({VFH, u32be(1), u32be(1500), u32be(1024), u32be(0x00010000)})), 600)),
            "entries=1 | [1] duration=1500 duration_seconds=2.500 media_time=1024 rate=1");
  // Version 1 entries are 20 bytes: 12 do not make one.
  EXPECT_EQ(shown(decode_edit_list(bytes_of(cat({vfh(1, 0), u32be(1), repeat(0, 12)})))), "(none)");
  // An elst version above 1 is refused.
  EXPECT_EQ(shown(decode_edit_list(bytes_of(cat({vfh(2, 0), u32be(0)})))), "(none)");

  // tref holds bare 32-bit track IDs: an empty payload lists none, while 3 bytes, not a multiple
  // of 4, are refused.
  EXPECT_EQ(shown(decode_track_reference(bytes_of(cat({u32be(1), u32be(3)})))), "tracks=1,3");
  EXPECT_EQ(shown(decode_track_reference({})), "tracks=none");
  EXPECT_EQ(shown(decode_track_reference(bytes_of(ByteVec{0, 0, 1}))), "(none)");

  // The full-box header and entry count take 8 bytes, so the url box starts at 8; a count of 2
  // with one entry present is refused.
  const auto dref = decode_data_reference(bytes_of(cat({VFH, u32be(1), box("url ", vfh(0, 1))})));
  ASSERT_TRUE(dref);
  EXPECT_EQ(shown(dref), "entries=1");
  EXPECT_EQ(dref->children_at, 8u);
  EXPECT_EQ(shown(decode_data_reference(bytes_of(cat({VFH, u32be(2), box("url ", vfh(0, 1))})))), "(none)");
  // url flag 1 means self-contained with no location; unset, a zero-terminated location follows;
  // urn carries a name then a location; alis reports only its size; a lone 0xFF with no terminator
  // is refused.
  const Case entries[] = {
      {"url ", vfh(0, 1), "self_contained=true"},
      {"url ", cat({VFH, str(std::string("http://x/a.mp4\0", 15))}),
       "self_contained=false location=\"http://x/a.mp4\""},
      {"urn ", cat({VFH, str(std::string("urn:x\0file:/a\0", 14))}),
       "self_contained=false name=\"urn:x\" location=\"file:/a\""},
      {"alis", cat({VFH, repeat(0, 30)}), "self_contained=false alias_size=30"},
      {"url ", cat({VFH, ByteVec{0xFF}}), "(none)"},
  };
  for (const Case& c : entries) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(shown(decode_data_entry(four(c.name), bytes_of(c.bytes))), c.want);
  }

  // The video and base media headers share a graphics mode and three opcolor words; the sound and
  // base media headers read balance as signed 8.8, so 0xFF80 is -0.5 and 0x0040 is 0.25. An
  // 11-byte video header is a byte short of its 12.
  EXPECT_EQ(shown(decode_video_media_header(bytes_of(cat({vfh(0, 1), u16be(64), u16be(1), u16be(2), u16be(3)})))),
            "graphics_mode=64 opcolor=1,2,3");
  EXPECT_EQ(shown(decode_sound_media_header(bytes_of(cat({VFH, u16be(0xFF80), u16be(0)})))), "balance=-0.5");
  EXPECT_EQ(shown(decode_base_media_info(bytes_of(cat({VFH, u16be(64), u16be(1), u16be(2), u16be(3),
                                                       u16be(0x0040), u16be(0)})))),
            "graphics_mode=64 opcolor=1,2,3 balance=0.25");
  EXPECT_EQ(shown(decode_video_media_header(bytes_of(repeat(0, 11)))), "(none)");
}

TEST(TrackHeaders, Timecodes) {
  // 93079 frames at 25 per second are 3723 seconds and 4 frames: 1 hour, 2 minutes, 3 seconds.
  EXPECT_EQ(timecode_text(93079, 25, false), "01:02:03:04");
  // Drop frame at 29.97: frame numbers 00 and 01 are skipped each minute but
  // every tenth, so 1800 frames in is 00:01:00;02, and 17982 is 00:10:00;00.
  EXPECT_EQ(timecode_text(1799, 30, true), "00:00:59;29");
  EXPECT_EQ(timecode_text(1800, 30, true), "00:01:00;02");
  EXPECT_EQ(timecode_text(17982, 30, true), "00:10:00;00");
  EXPECT_EQ(timecode_text(24 * 3600 * 25, 25, false), "00:00:00:00");  // wraps at 24 hours
  // A rate of 0 leaves the frame count as a bare number.
  EXPECT_EQ(timecode_text(7, 0, false), "7");
}

TEST(Fragments, Boxes) {
  struct BoxCase {
    const char* type;
    ByteVec bytes;
    std::string want;
  };
  // tfhd flags 0x2003B set base data offset (0x1), sample description (0x2), duration (0x8), size
  // (0x10), flags (0x20) and base-is-moof (0x20000); 0x10000 marks duration-is-empty. trun 0xF05
  // sets data offset (0x1), first-sample flags (0x4) and per-sample duration, size, flags and
  // composition offset (0x100 to 0x800), 16 bytes a sample: totals 10 + 20 + 30 = 60 and 600, and
  // 0xFFFFFFF0 is -16. With only a data offset, 1000 samples need no table.
  const BoxCase cases[] = {
      {"mehd", cat({vfh(1, 0), u64be(1ULL << 32)}), "fragment_duration=4294967296"},
      {"mehd", cat({VFH, u16be(1)}), "(none)"},
      {"trex", cat({VFH, u32be(1), u32be(1), u32be(1024), u32be(0), u32be(0x01010000)}),
       "track=1 sample_description=1 duration=1024 size=0 flags=0x01010000"},
      {"mfhd", cat({VFH, u32be(7)}), "sequence=7"},
      {"tfhd", cat({vfh(0, 0x2003B), u32be(2), u64be(1000), u32be(1), u32be(512), u32be(100), u32be(0x02000000)}),
       "track=2 base_data_offset=1000 sample_description=1 duration=512 size=100 flags=0x02000000 base_is_moof=true"},
      {"tfhd", cat({vfh(0, 0x10000), u32be(1)}), "track=1 duration_is_empty=true"},
      {"tfhd", cat({vfh(0, 0x8), u32be(1)}), "(none)"},  // a default duration promised, not there
      {"tfdt", cat({vfh(1, 0), u64be(1ULL << 40)}), "base_decode_time=1099511627776"},
      {"tfdt", cat({VFH, u32be(90000)}), "base_decode_time=90000"},
      // Durations and sizes of three samples, with flags and composition offsets.
      {"trun", cat({vfh(0, 0xF05), u32be(3), u32be(0xFFFFFFF0), u32be(0x02000000),
                    u32be(10), u32be(100), u32be(0), u32be(0), u32be(20), u32be(200), u32be(0), u32be(0),
                    u32be(30), u32be(300), u32be(0), u32be(0)}),
       "samples=3 data_offset=-16 first_sample_flags=0x02000000 duration=60 size=600"},
      {"trun", cat({vfh(0, 0x1), u32be(1000), u32be(8)}), "samples=1000 data_offset=8"},
      {"trun", cat({vfh(0, 0x300), u32be(2), u32be(10), u32be(100), u32be(20)}), "(none)"},  // a table cut short
      {"mfro", cat({VFH, u32be(105)}), "size=105"},
      {"prft", cat({vfh(1, 0), u32be(1), u64be(3913153445ULL << 32 | 0x80000000), u64be(90000)}),
       "track=1 ntp_time=2024-01-02T03:04:05.5000000Z media_time=90000"},
      {"prft", cat({vfh(0, 8), u32be(1), u64be(2208988800ULL << 32), u32be(5)}),
       "track=1 ntp_time=1970-01-01T00:00:00Z media_time=5 flags=8"},
      {"emsg", cat({VFH, str(std::string("urn:x\0v\0", 8)), u32be(90000), u32be(1), u32be(2), u32be(3),
                    ByteVec{0xFC, 0x00}}),
       "scheme=\"urn:x\" event_value=\"v\" timescale=90000 time_delta=1 duration=2 id=3 message_hex=fc00 message_size=2"},
      {"emsg", cat({vfh(1, 0), u32be(1000), u64be(40), u32be(80), u32be(8), str(std::string("s\0\0", 3)),
                    str("Hi\nthere")}),
       "version=1 scheme=\"s\" event_value=\"\" timescale=1000 time=40 duration=80 id=8 message=\"Hi\\nthere\" "
       "message_size=8"},
      {"emsg", cat({VFH, str("no terminator")}), "(none)"},
      {"sidx", cat({vfh(1, 0), u32be(1), u32be(12800), u64be(5), u64be(6), u16be(0), u16be(2),
                    u32be(0x80000010), u32be(100), u32be(0), u32be(1693), u32be(1024), u32be(0x90000003)}),
       "reference_id=1 timescale=12800 earliest_time=5 earliest_time_seconds=0.000 first_offset=6 references=2 "
       "| [1] type=index size=16 duration=100 duration_seconds=0.008 sap=false | [2] type=media size=1693 "
       "duration=1024 duration_seconds=0.080 sap=true sap_type=1 sap_delta=3"},
      // Times in seconds from the index's own timescale; none for a timescale of 0.
      {"sidx", cat({VFH, u32be(2), u32be(90000), u32be(180045), u32be(0), u16be(0), u16be(1),
                    u32be(77), u32be(45000), u32be(0x90000000)}),
       "reference_id=2 timescale=90000 earliest_time=180045 earliest_time_seconds=2.001 first_offset=0 "
       "references=1 | [1] type=media size=77 duration=45000 duration_seconds=0.500 sap=true sap_type=1 sap_delta=0"},
      {"sidx", cat({VFH, u32be(2), u32be(0), u32be(180045), u32be(0), u16be(0), u16be(1),
                    u32be(77), u32be(45000), u32be(0)}),
       "reference_id=2 timescale=0 earliest_time=180045 first_offset=0 references=1 | [1] type=media size=77 "
       "duration=45000 sap=false"},
      {"sidx", cat({VFH, u32be(1), u32be(12800), u32be(0), u32be(0), u16be(0), u16be(2), repeat(0, 12)}), "(none)"},
      // Entries with 2-byte traf, 1-byte trun and 3-byte sample numbers.
      {"tfra", cat({VFH, u32be(1), u32be(0x12), u32be(1), u32be(0), u32be(810), u16be(1), ByteVec{1}, ByteVec{0, 0, 1}}),
       "track=1 entries=1 | [1] time=0 moof_offset=810 traf=1 trun=1 sample=1"},
      {"tfra", cat({vfh(1, 0), u32be(1), u32be(0), u32be(1), u64be(0), u64be(810), ByteVec{1, 1}}), "(none)"},
  };
  // prft's NTP time is 32 bits of seconds since 1900 and 32 of fraction: 0x80000000 adds .5, and
  // 2208988800 seconds reach 1970-01-01. In sidx, 0x80000010's top bit makes an index reference of
  // size 16, and 0x90000003's top bit is the SAP flag, then type 1 and delta 3; 100 / 12800 rounds
  // to 0.008 and 180045 / 90000 to 2.001.
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Each row is looked up with traf as the parent and no Context, so mehd, tfdt and trun give no
    // seconds here.
    EXPECT_EQ(shown(decode_by_row(four(c.type), "traf"_4cc, bytes_of(c.bytes))), c.want);
  }
  // mehd counts in the movie's timescale, tfdt in its track's media timescale.
  const ByteVec mehd = cat({VFH, u32be(90090)});
  const ByteVec tfdt = cat({vfh(1, 0), u64be(144000)});
  const auto in_times = [](std::uint32_t movie, std::uint32_t media) {
    // The pair is the movie's timescale, then the current track's media timescale.
    return Context{.timescales = {movie, media}};
  };
  EXPECT_EQ(shown(decode_by_row("mehd"_4cc, "mvex"_4cc, bytes_of(mehd), in_times(30000, 48000))),
            "fragment_duration=90090 fragment_duration_seconds=3.003");
  EXPECT_EQ(shown(decode_by_row("tfdt"_4cc, "traf"_4cc, bytes_of(tfdt), in_times(30000, 48000))),
            "base_decode_time=144000 base_decode_time_seconds=3.000");
  EXPECT_EQ(shown(decode_by_row("mehd"_4cc, "mvex"_4cc, bytes_of(mehd), in_times(0, 48000))),
            "fragment_duration=90090");
  EXPECT_EQ(shown(decode_by_row("tfdt"_4cc, "traf"_4cc, bytes_of(tfdt), in_times(30000, 0))),
            "base_decode_time=144000");
  // A trun's total duration counts in the media timescale too; a run without
  // durations has none to give.
  const ByteVec durations = cat({vfh(0, 0x100), u32be(2), u32be(1000), u32be(2003)});
  EXPECT_EQ(shown(decode_by_row("trun"_4cc, "traf"_4cc, bytes_of(durations), in_times(30000, 1000))),
            "samples=2 duration=3003 duration_seconds=3.003");
  EXPECT_EQ(shown(decode_by_row("trun"_4cc, "traf"_4cc, bytes_of(durations), in_times(30000, 0))),
            "samples=2 duration=3003");
  // trex and tfhd defaults count in the media timescale of the track they
  // name, not the current track's.
  const std::pair<std::uint32_t, std::uint32_t> tracks[] = {{1, 30000}, {2, 48000}};
  const Context named{.timescales = {1000, 90000}, .track_timescales = tracks};
  const ByteVec trex = cat({VFH, u32be(1), u32be(1), u32be(1001), u32be(0), u32be(0)});
  EXPECT_EQ(shown(decode_by_row("trex"_4cc, "mvex"_4cc, bytes_of(trex), named)),
            "track=1 sample_description=1 duration=1001 duration_seconds=0.033 size=0 flags=0x00000000");
  EXPECT_EQ(shown(decode_by_row("trex"_4cc, "mvex"_4cc, bytes_of(trex), in_times(1000, 30000))),
            "track=1 sample_description=1 duration=1001 size=0 flags=0x00000000");
  const ByteVec tfhd = cat({vfh(0, 0x8), u32be(2), u32be(1024)});
  EXPECT_EQ(shown(decode_by_row("tfhd"_4cc, "traf"_4cc, bytes_of(tfhd), named)),
            "track=2 duration=1024 duration_seconds=0.021");
  const ByteVec other = cat({vfh(0, 0x8), u32be(3), u32be(1024)});  // a track the walk has not met
  EXPECT_EQ(shown(decode_by_row("tfhd"_4cc, "traf"_4cc, bytes_of(other), named)), "track=3 duration=1024");
  // Flags 0x200 alone: a size per sample and no duration, so no total duration either.
  EXPECT_EQ(shown(decode_by_row("trun"_4cc, "traf"_4cc, bytes_of(cat({vfh(0, 0x200), u32be(1), u32be(9)})),
                                in_times(30000, 1000))),
            "samples=1 size=9");
}

// The tables of tfra and sidx are decoded an entry at a time, none held by the
// decoded box: each entry at its own offset in the payload, read from there.
TEST(Fragments, TableEntriesAtTheirOffsets) {
  // offsets are counted from the payload start; last is the expected text of the final table row.
  struct Row {
    const char* type;
    ByteVec bytes;
    std::vector<std::uint64_t> offsets;
    std::string last;
  };
  // The header sums: tfra's full-box header, track, size codes and count are 4 × 4 = 16 bytes and
  // an entry 8 + 8 + 2 + 1 + 3; sidx's are 4 + 4 + 4 + 4 + 4 + 2 + 2 = 24. The last tfra sample
  // number, 01 00 00, is 65536.
  const Row rows[] = {
      // Version 1: 8-byte times and offsets, then 2-byte traf, 1-byte trun and
      // 3-byte sample numbers: entries of 22 bytes from byte 16.
      {"tfra",
       cat({vfh(1, 0), u32be(1), u32be(0x12), u32be(3),
            u64be(0), u64be(810), u16be(1), ByteVec{1}, ByteVec{0, 0, 1},
            u64be(512), u64be(2000), u16be(1), ByteVec{2}, ByteVec{0, 0, 3},
            u64be(1024), u64be(5000), u16be(2), ByteVec{1}, ByteVec{1, 0, 0}}),
       {16, 38, 60}, "time=1024 moof_offset=5000 traf=2 trun=1 sample=65536"},
      // Version 0: 32-bit times; entries of 12 bytes from byte 24.
      {"sidx",
       cat({VFH, u32be(1), u32be(12800), u32be(5), u32be(6), u16be(0), u16be(2),
            u32be(0x80000010), u32be(100), u32be(0), u32be(1693), u32be(1024), u32be(0x90000003)}),
       {24, 36}, "type=media size=1693 duration=1024 duration_seconds=0.080 sap=true sap_type=1 sap_delta=3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const auto decoded = decode_by_row(four(row.type), "mfra"_4cc, bytes_of(row.bytes));
    ASSERT_TRUE(decoded);
    // Table rows are not held in entries; only table_count and table_entry reach them.
    EXPECT_TRUE(decoded->entries.empty());
    ASSERT_EQ(decoded->table_count, row.offsets.size());
    for (std::size_t i = 0; i < row.offsets.size(); ++i) {
      EXPECT_EQ(decoded->table_entry(i).offset, row.offsets[i]) << i;
    }
    EXPECT_EQ(fields_text(decoded->table_entry(row.offsets.size() - 1).fields), row.last);
  }
  // Told after the box's line, numbered from 1, each at the payload's offset plus its own.
  const ByteVec file = box("mfra", box("tfra", rows[0].bytes));
  const std::string json = listing_json(bytes_of(file), Mode::all);
  EXPECT_TRUE(has_record(json, R"({"record":"entry","index":3,"offset":76,"depth":2,"fields":)"
                               R"({"time":1024,"moof_offset":5000,"traf":2,"trun":1,"sample":65536}})")) << json;
}

TEST(Protection, Boxes) {
  // A key ID and a system ID, 16 raw bytes each.
  const ByteVec kid = {0xa7, 0xe6, 0x1c, 0x37, 0x3e, 0x21, 0x90, 0x33,
                       0xc2, 0x10, 0x91, 0xfa, 0x60, 0x7b, 0xf3, 0xb8};
  const ByteVec widevine = {0xed, 0xef, 0x8b, 0xa9, 0x79, 0xd6, 0x4a, 0xce,
                            0xa3, 0xc8, 0x27, 0xdc, 0xd5, 0x1d, 0x21, 0xed};
  struct BoxCase {
    const char* type;
    ByteVec bytes;
    std::string want;
  };
  // The key ID as the decoder prints it, in 8-4-4-4-12 groups of lower-case hex.
  const std::string k = "a7e61c37-3e21-9033-c210-91fa607bf3b8";
  // schm versions are two 16-bit halves, 0x00010002 being 1.2, and flag 1 adds a zero-terminated
  // URI. In tenc version 1, 0x19 gives 1 crypt and 9 skip blocks, and an IV size of 0 brings a
  // constant IV behind its own length byte, so a length of 3 before one byte is refused. pssh
  // version 1 lists 16-byte key IDs before its data size; a count of 2 with one ID is refused, as
  // is a data size of 3 with 2 bytes.
  const BoxCase cases[] = {
      {"frma", str("avc1"), "data_format=\"avc1\""},
      {"schm", cat({VFH, str("cbcs"), u32be(0x00010000)}), "scheme=\"cbcs\" version=1.0"},
      {"schm", cat({vfh(0, 1), str("cenc"), u32be(0x00010002), str(std::string("http://k\0", 9))}),
       "scheme=\"cenc\" version=1.2 uri=\"http://k\""},
      {"tenc", cat({VFH, ByteVec{0, 0, 1, 8}, kid}), "protected=true iv_size=8 kid=" + k},
      {"tenc", cat({vfh(1, 0), ByteVec{0, 0x19, 1, 0}, kid, ByteVec{2, 0xAB, 0xCD}}),
       "protected=true iv_size=0 kid=" + k + " crypt_blocks=1 skip_blocks=9 constant_iv=abcd"},
      {"tenc", cat({vfh(1, 0), ByteVec{0, 0x19, 1, 0}, kid, ByteVec{3, 0xAB}}), "(none)"},
      {"pssh", cat({VFH, widevine, u32be(2), ByteVec{1, 2}}),
       "system=edef8ba9-79d6-4ace-a3c8-27dcd51d21ed system_name=\"Widevine\" data_size=2"},
      {"pssh", cat({vfh(1, 0), repeat(0x11, 16), u32be(1), kid, u32be(0)}),
       "version=1 system=11111111-1111-1111-1111-111111111111 key_ids=1 data_size=0 | [1] kid=" + k},
      {"pssh", cat({vfh(1, 0), repeat(0x11, 16), u32be(2), kid, u32be(0)}), "(none)"},
      {"pssh", cat({VFH, widevine, u32be(3), ByteVec{1, 2}}), "(none)"},
      {"senc", cat({vfh(0, 2), u32be(5)}), "samples=5 subsamples=true"},
      {"saiz", cat({vfh(0, 1), str("cenc"), u32be(0), ByteVec{8}, u32be(5)}),
       "aux_type=\"cenc\" aux_parameter=0 default_size=8 samples=5"},
      {"saiz", cat({VFH, ByteVec{0}, u32be(3), ByteVec{16, 16}}), "(none)"},  // a size per sample, one short
      {"saio", cat({vfh(1, 0), u32be(1), u64be(1ULL << 32)}), "entries=1 first_offset=4294967296"},
      {"saio", cat({vfh(0, 1), str("cenc")}), "(none)"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Every row is looked up with schi as the parent. senc flag 2 reports subsamples; saiz flag 1
    // adds aux type and parameter, and a default size of 0 means a size byte per sample follows;
    // saio version 1 reads a 64-bit offset.
    EXPECT_EQ(shown(decode_by_row(four(c.type), "schi"_4cc, bytes_of(c.bytes))), c.want);
  }
}

TEST(Names, CodedValuesAndLocations) {
  // handler_kind maps a handler type to a kind and gives nothing for an unknown one.
  EXPECT_EQ(handler_kind("vide"), "video");
  EXPECT_EQ(handler_kind("tmcd"), "timecode");
  EXPECT_FALSE(handler_kind("zzzz"));
  // Renders the field item_value_name gives for an item's value, or "(none)" when it gives none.
  const auto named = [](std::string_view item, std::int64_t value) {
    const auto field = item_value_name(item, value);
    return field ? fields_text(std::vector<Field>{*field}) : "(none)";
  };
  // stik, rtng and hdvd map codes to names; cpil and pgap give booleans for 1 and 0; pcst 2, stik
  // 3, hdvd 4 and tmpo 1 give nothing.
  EXPECT_EQ(named("stik", 9), "kind=\"Movie\"");
  EXPECT_EQ(named("stik", 10), "kind=\"TV Show\"");
  EXPECT_EQ(named("stik", 3), "(none)");
  EXPECT_EQ(named("rtng", 4), "rating=\"explicit\"");
  EXPECT_EQ(named("rtng", 2), "rating=\"clean\"");
  EXPECT_EQ(named("hdvd", 2), "definition=\"1080p\"");
  EXPECT_EQ(named("hdvd", 4), "(none)");
  EXPECT_EQ(named("cpil", 1), "compilation=true");
  EXPECT_EQ(named("pgap", 0), "gapless=false");
  EXPECT_EQ(named("pcst", 2), "(none)");
  EXPECT_EQ(named("tmpo", 1), "(none)");

  // The digits before the decimal point choose the form: latitude 2, 4 or 6 (degrees, with
  // minutes, with seconds), longitude 3, 5 or 7. +4851.5 is 48 + 51.5 / 60 = 48.8583…, -00217.4 is
  // -(2 + 17.4 / 60) = -2.29, and +485130 is 48 + 51 / 60 + 30 / 3600. A three-digit latitude, no
  // longitude, or no closing slash is refused; text between the altitude and the slash is
  // accepted.
  const Case points[] = {
      {"degrees", str("+48.8584+002.2945+035.000/"), "latitude=48.8584 longitude=2.2945 altitude=35.000"},
      {"southern and western", str("-33.8688-070.6693/"), "latitude=-33.8688 longitude=-70.6693"},
      {"below sea level", str("+31.5-035.5-0400CRSWGS_84/"), "latitude=31.5 longitude=-35.5 altitude=-400"},
      {"degrees and minutes", str("+4851.5-00217.4/"), "latitude=48.858333333333334 longitude=-2.29"},
      {"degrees, minutes and seconds", str("+485130+0021730/"), "latitude=48.858333333333334 longitude=2.2916666666666665"},
      {"a latitude of three digits", str("+048.8+002.2/"), "(none)"},
      {"no longitude", str("+48.8/"), "(none)"},
      {"text after it", str("+48.8+002.2 Paris"), "(none)"},
  };
  for (const Case& c : points) {
    SCOPED_TRACE(c.name);
    // The bytes are passed as characters, since iso6709_fields takes text.
    EXPECT_EQ(shown(iso6709_fields(std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()))),
              c.want);
  }
}

// Levels as people write them, at the edges of each codec's table, and codes
// that are no level.
TEST(Names, CodecLevels) {
  struct LevelCase {
    const char* codec;
    std::uint64_t level;
    std::optional<std::string> want;
  };
  // AVC and VP9 codes are ten times the level (31 is 3.1), with AVC's 9 as 1b; HEVC codes are
  // thirty times it (93 is 3.1); AV1's index counts four minor levels per major from 2.0, so 13 is
  // 2 + 13 / 4 = 5 and 13 % 4 = 1, 5.1. Codes between and past the listed levels give nothing.
  const LevelCase cases[] = {
      {"avc", 9, "1b"},     {"avc", 10, "1"},     {"avc", 11, "1.1"},   {"avc", 13, "1.3"},
      {"avc", 30, "3"},     {"avc", 31, "3.1"},   {"avc", 52, "5.2"},   {"avc", 62, "6.2"},
      {"avc", 14, std::nullopt}, {"avc", 63, std::nullopt}, {"avc", 0, std::nullopt},
      {"hevc", 30, "1"},    {"hevc", 60, "2"},    {"hevc", 63, "2.1"},  {"hevc", 90, "3"},
      {"hevc", 93, "3.1"},  {"hevc", 120, "4"},   {"hevc", 156, "5.2"}, {"hevc", 186, "6.2"},
      {"hevc", 31, std::nullopt}, {"hevc", 96, std::nullopt}, {"hevc", 189, std::nullopt},
      {"av1", 0, "2.0"},    {"av1", 1, "2.1"},    {"av1", 3, "2.3"},    {"av1", 4, "3.0"},
      {"av1", 8, "4.0"},    {"av1", 13, "5.1"},   {"av1", 23, "7.3"},   {"av1", 24, std::nullopt},
      {"av1", 31, std::nullopt},
      {"vp9", 10, "1"},     {"vp9", 11, "1.1"},   {"vp9", 20, "2"},     {"vp9", 41, "4.1"},
      {"vp9", 52, "5.2"},   {"vp9", 62, "6.2"},   {"vp9", 12, std::nullopt}, {"vp9", 63, std::nullopt},
      {"vp9", 0, std::nullopt},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.level));
    const std::string_view codec = c.codec;
    // Only avc_level_name takes profile and constraint flags; the table rows pass profile 100 with
    // no flags.
    const auto got = codec == "avc"    ? avc_level_name(static_cast<std::uint8_t>(c.level), 100, 0)
                     : codec == "hevc" ? hevc_level_name(c.level)
                     : codec == "av1"  ? av1_level_name(c.level)
                                       : vp9_level_name(c.level);
    EXPECT_EQ(got, c.want);
  }
  // Level 1b is also 1.1's code with constraint_set3, in the profiles that had
  // no code of their own for it.
  EXPECT_EQ(avc_level_name(11, 66, 0x10), "1b");
  EXPECT_EQ(avc_level_name(11, 77, 0x10), "1b");
  EXPECT_EQ(avc_level_name(11, 88, 0x10), "1b");
  // 0x20 is not the constraint_set3 bit, and profile 100 names 1b by code 9, so both keep 1.1.
  EXPECT_EQ(avc_level_name(11, 66, 0x20), "1.1");
  EXPECT_EQ(avc_level_name(11, 100, 0x10), "1.1");
}

// The colour code points by name: each table at its edges and gaps.
TEST(Names, ColourCodePoints) {
  struct ColourCase {
    const char* table;
    std::uint64_t code;
    std::optional<std::string_view> want;
  };
  // Codes with no entry, whether gaps (primaries 3, matrix 3) or past the end (primaries 23,
  // transfer 19, matrix 15), give nothing; matrix 0 is named while primaries 0 and transfer 0 are
  // not.
  const ColourCase cases[] = {
      {"primaries", 0, std::nullopt}, {"primaries", 1, "BT.709"}, {"primaries", 2, "Unspecified"},
      {"primaries", 3, std::nullopt}, {"primaries", 5, "BT.470 System B, G (historical)"},
      {"primaries", 6, "BT.601"}, {"primaries", 9, "BT.2020, BT.2100"},
      {"primaries", 12, "SMPTE EG 432-1"}, {"primaries", 13, std::nullopt},
      {"primaries", 22, "EBU Tech. 3213-E"}, {"primaries", 23, std::nullopt},
      {"transfer", 0, std::nullopt}, {"transfer", 1, "BT.709"}, {"transfer", 6, "BT.601"},
      {"transfer", 8, "Linear"}, {"transfer", 13, "sRGB or sYCC"},
      {"transfer", 14, "BT.2020 10-bit systems"}, {"transfer", 16, "SMPTE ST 2084, ITU BT.2100 PQ"},
      {"transfer", 18, "BT.2100 HLG, ARIB STD-B67"}, {"transfer", 19, std::nullopt},
      {"matrix", 0, "Identity matrix"}, {"matrix", 1, "BT.709"}, {"matrix", 3, std::nullopt},
      {"matrix", 6, "BT.601"}, {"matrix", 9, "BT.2020 non-constant luminance, BT.2100 YCbCr"},
      {"matrix", 14, "BT.2100 ICtCp"}, {"matrix", 15, std::nullopt},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.code));
    const std::string_view table = c.table;
    EXPECT_EQ(table == "primaries" ? colour_primaries_name(c.code)
              : table == "transfer" ? transfer_characteristics_name(c.code)
                                    : matrix_coefficients_name(c.code),
              c.want);
  }
}

// Sample descriptions nested in sample entries reach no deeper than containers
// do: the boxes past the deepest level get a nesting report, not a walk.
TEST(TrackTypes, NestedSampleEntriesBoundedInDepth) {
  // Builds 40 levels of stsd holding avc1 holding stsd, with an empty free box at the bottom.
  ByteVec inner = box("free", {});
  for (int i = 0; i < 40; ++i) {
    // 6 reserved bytes, data reference 1 and 70 more make the 78 bytes of visual fields, so the
    // inner stsd sits where the entry's children start.
    const ByteVec entry = box("avc1", cat({repeat(0, 6), u16be(1), repeat(0, 70), inner}));
    inner = box("stsd", cat({VFH, u32be(1), entry}));
  }
  const ByteVec file = box("moov", inner);
  const std::string listing = listing_text(bytes_of(file), Mode::all);
  // The walk stops with a report instead of descending through all 80 nested levels.
  EXPECT_NE(listing.find("[nesting too deep @ "), std::string::npos);
  // stsd boxes stand at odd depths: the last one walked at 63 (an indentation of
  // 126), its entry at 64, the deepest level.
  EXPECT_NE(listing.find("\n" + std::string(126, ' ') + "stsd ("), std::string::npos);
  // Two spaces per level: an stsd at depth 65 would be indented 130 spaces and must not be listed.
  EXPECT_EQ(listing.find("\n" + std::string(130, ' ') + "stsd ("), std::string::npos);
}

// A fragmented file of `fragments` fragments whose media is never stored: the
// listing's reads are served from headers made here, and any read that asks
// for a byte of an mdat's payload is counted.
class FragmentedReads final : public FileReads {
 public:
  // The file is head_ (ftyp and moov), then for each fragment a moof, an 8-byte mdat header and
  // media_size bytes that are never stored. Every moof has the same size, since only the
  // fixed-width sequence number differs, so one step_ serves all fragments.
  FragmentedReads(std::size_t fragments, std::uint64_t media_size) {
    const ByteVec moov = box("moov", box("mvex", box("trex", cat({VFH, u32be(1), u32be(1), u32be(512),
                                                                  u32be(0), u32be(0)}))));
    head_ = cat({box("ftyp", cat({str("iso5"), u32be(0)})), moov});
    for (std::size_t i = 0; i < fragments; ++i) {
      const auto sequence = static_cast<std::uint32_t>(i + 1);
      // tfhd flags 0x20000 set base-is-moof; trun flags 0x201 give one sample with data offset 8
      // and a size of media_size.
      const ByteVec traf = box("traf", cat({box("tfhd", cat({vfh(0, 0x20000), u32be(1)})),
                                            box("trun", cat({vfh(0, 0x201), u32be(1), u32be(8),
                                                             u32be(static_cast<std::uint32_t>(media_size))}))}));
      moofs_.push_back(box("moof", cat({box("mfhd", cat({VFH, u32be(sequence)})), traf})));
    }
    // Only the header is kept: it declares 8 + media_size bytes over an empty payload, and at()
    // supplies the payload as zeros.
    mdat_header_ = box_with_size(static_cast<std::uint32_t>(8 + media_size), "mdat", {});
    // Bytes per fragment: the moof, the mdat header and the media.
    step_ = moofs_[0].size() + 8 + media_size;
    // With 300 fragments of 1 MiB media the file is over 300 MiB, none of it held in memory.
    size_ = head_.size() + fragments * step_;
  }
  std::uint64_t size() const override { return size_; }
  // Each read's bytes go into a new deque element; deque's emplace_back leaves earlier elements in
  // place, so Bytes handed out earlier still point at live storage.
  Bytes bytes(std::uint64_t pos, std::uint64_t count) override {
    ByteVec& out = served_.emplace_back();
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(at(pos + i));
    return Bytes(out.data(), out.size());
  }
  // Counts every served byte that falls in an mdat's payload, repeated reads included.
  std::uint64_t media_bytes_read = 0;

 private:
  // Maps a file position to its byte: head_, then fragment pos / step_, then within it the moof,
  // the mdat header or the media. pos must stay below size(), or the fragment index runs past
  // moofs_.
  std::uint8_t at(std::uint64_t pos) {
    if (pos < head_.size()) return head_[static_cast<std::size_t>(pos)];
    pos -= head_.size();
    const ByteVec& moof = moofs_[static_cast<std::size_t>(pos / step_)];
    pos %= step_;
    if (pos < moof.size()) return moof[static_cast<std::size_t>(pos)];
    pos -= moof.size();
    if (pos < 8) return mdat_header_[static_cast<std::size_t>(pos)];
    // A media byte: counted, and served as zero.
    ++media_bytes_read;
    return 0;
  }
  ByteVec head_;
  std::vector<ByteVec> moofs_;
  ByteVec mdat_header_;
  std::uint64_t step_ = 0;
  std::uint64_t size_ = 0;
  std::deque<ByteVec> served_;  // each read's bytes, valid while the listing runs
};

// With --all, each fragment's moof is listed and its mdat named by its line
// alone: the listing asks for no byte of the media but those among the file's
// first bytes, which are read once for the signatures of other formats.
TEST(Fragments, ListedWithoutReadingMedia) {
  // 300 fragments with 1 << 20 media bytes each, so every mdat's size is 8 + 1048576 = 1048584.
  FragmentedReads reads(300, 1 << 20);
  std::ostringstream out;
  TextPrinter printer(out, Mode::all);
  const FileView view(reads);
  walk_file(view, printer, Mode::all);
  EXPECT_LT(reads.media_bytes_read, SIGNATURE_BYTES);
  const std::string listing = out.str();
  std::size_t moofs = 0, mdats = 0;
  // A match needs the line to start right after a line feed with no indentation, so only top-level
  // moofs count.
  for (std::size_t at = listing.find("\nmoof ("); at != std::string::npos; at = listing.find("\nmoof (", at + 1)) ++moofs;
  for (std::size_t at = listing.find("\nmdat (size=1048584, @ "); at != std::string::npos;
       at = listing.find("\nmdat (size=1048584, @ ", at + 1)) {
    ++mdats;
  }
  EXPECT_EQ(moofs, 300u);
  EXPECT_EQ(mdats, 300u);
  // The trun line carries media_size from its table, the tfhd line flags 0x20000, and the last
  // fragment's sequence number is 300.
  EXPECT_NE(listing.find(") samples=1 data_offset=8 size=1048576\n"), std::string::npos);
  EXPECT_NE(listing.find(") track=1 base_is_moof=true\n"), std::string::npos);
  EXPECT_NE(listing.find(") sequence=300\n"), std::string::npos);
}

// Times in seconds by the timescale they count in, as the walk meets them: a
// tkhd's, an edit's and mehd's the movie's; a tfdt its track's media
// timescale, found by the track ID its tfhd names (not by the order of the
// tracks); a track fragment of an unknown track has none.
TEST(Fragments, TimesInSecondsByTheirTracksTimescale) {
  // A version 0 tkhd's first fields: creation and modification 0, the track ID, a reserved word
  // and the duration; the rest is left out.
  const auto header = [](std::uint32_t timescale_or_id, std::uint32_t duration) {
    return cat({VFH, u32be(0), u32be(0), u32be(timescale_or_id), u32be(0), u32be(duration)});
  };
  // mdhd version 0: times 0, the given timescale, duration 0 and two 16-bit words.
  const auto mdhd = [](std::uint32_t timescale) {
    return box("mdhd", cat({VFH, u32be(0), u32be(0), u32be(timescale), u32be(0), u16be(0x55C4), u16be(0)}));
  };
  // A traf whose tfhd (flags 0x20000, base-is-moof) names track and whose version 0 tfdt gives
  // time.
  const auto traf = [](std::uint32_t track, std::uint32_t time) {
    return box("traf", cat({box("tfhd", cat({vfh(0, 0x020000), u32be(track)})), box("tfdt", cat({VFH, u32be(time)}))}));
  };
  // mvhd cut after its duration: timescale 600, duration 1200.
  const ByteVec mvhd = box("mvhd", cat({VFH, u32be(0), u32be(0), u32be(600), u32be(1200)}));
  // Timescales: movie 600, track 7's media 90000, track 3's 48000. Track 7: 1200 / 600 = 2.000;
  // track 3: 600 / 600 = 1.000; the edit 300 / 600 = 0.500; mehd 1500 / 600 = 2.500; tfdt 45000 /
  // 48000 ≈ 0.938 for track 3 and 45000 / 90000 = 0.500 for track 7; track 9 has no trak.
  const ByteVec file = cat({
      box("ftyp", cat({str("isom"), u32be(0)})),
      box("moov", cat({mvhd,
                       box("trak", cat({box("tkhd", header(7, 1200)),
                                        box("edts", box("elst", cat({VFH, u32be(1), u32be(300), u32be(0), u32be(0x10000)}))),
                                        box("mdia", mdhd(90000))})),
                       box("trak", cat({box("tkhd", header(3, 600)), box("mdia", mdhd(48000))})),
                       box("mvex", box("mehd", cat({VFH, u32be(1500)})))})),
      box("moof", cat({traf(3, 45000), traf(7, 45000), traf(9, 45000)}))});
  const std::string text = listing_text(file, Mode::all);
  for (const std::string_view want : {
           ") created=unset modified=unset track=7 duration=1200 duration_seconds=2.000\n",
           ") created=unset modified=unset track=3 duration=600 duration_seconds=1.000\n",
           "[1] duration=300 duration_seconds=0.500 media_time=0 rate=1\n",
           ") fragment_duration=1500 fragment_duration_seconds=2.500\n",
           ") base_decode_time=45000 base_decode_time_seconds=0.938\n",
           ") base_decode_time=45000 base_decode_time_seconds=0.500\n",
           ") base_decode_time=45000\n"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  // The three track fragments in their order: track 3, 7, then the unknown 9.
  EXPECT_LT(text.find("seconds=0.938"), text.find("time_seconds=0.500"));
  // "time_seconds=0.500" does not match the edit's duration_seconds=0.500, so this finds track 7's
  // tfdt line.
  EXPECT_LT(text.find("time_seconds=0.500"), text.find("base_decode_time=45000\n"));
  // The plain listing gives no seconds, nor any decoded field.
  EXPECT_EQ(listing_text(file, Mode::plain).find("seconds"), std::string::npos);
}

}  // namespace
}  // namespace boxwalk::test

// summary_test.cpp: --summary: codec strings, sums over sample tables, the
// facts collected from fixtures and generated files, and the CSV, JSON and
// text forms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "bin/command_line.h"
#include "listing_text.h"
#include "mp4_bytes.h"
#include "run_program.h"
#include "summary/codec_strings.h"
#include "summary/sample_tables.h"
#include "summary/summary.h"

namespace boxwalk::test {
namespace {

Bytes bytes_of(const ByteVec& v) { return Bytes(v.data(), v.size()); }

// The summary of a file's bytes, as the program collects it.
Summary summary_of(const ByteVec& bytes, std::string_view path = "clip.mp4") {
  test::MemoryFile file(bytes_of(bytes));
  SummaryCollector collector;
  // The path given here is the one the summary reports: the CSV test passes "a, \"b\".mov" and
  // finds it, quoted, as the row's first column. The byte count is what the record's size holds,
  // e.g. "size":3442 for h264_aac.mp4.
  collector.file_opened(path);
  collector.file_read(path, bytes.size());
  walk_file(file, collector, Mode::all);
  // The walk and the table reading each get their own in-memory view of the same bytes, and
  // read_tables is called only after walk_file has gone over the whole file; take() comes last and
  // hands over what the collector gathered.
  MemorySource again(bytes_of(bytes));
  collector.read_tables(again);
  return collector.take();
}

// Reads a file below tests/data of the source tree into bytes. A name such as
// "../../examples/photo.heic" climbs out of that folder. A file that cannot be opened yields no
// bytes rather than an error, so a wrong name shows up as failing expectations.
ByteVec fixture(const std::string& name) {
  std::ifstream in(std::string(BOXWALK_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

// Each case pairs the string a codec function returned with the one wanted, and `what` names the
// case when they differ.
TEST(CodecStrings, FromConfigurationBytes) {
  struct Case {
    std::string_view what;
    std::string got;
    std::string_view want;
  };
  // Each hvcC payload is 13 leading bytes followed by 10 zeros. In hvcc_main the constraint bytes
  // are B0 and then five zeros, and the wanted string keeps only B0, so trailing zero constraint
  // bytes are dropped. In hvcc_high the zero between 90 and 10 stays, because only the zeros at
  // the end are trimmed.
  const ByteVec hvcc_main = cat({ByteVec{1, 0x01, 0x60, 0, 0, 0, 0xB0, 0, 0, 0, 0, 0, 93}, repeat(0, 10)});
  // Main 10, high tier, profile space 1, constraint bytes with a zero inside and zeros after.
  const ByteVec hvcc_high = cat({ByteVec{1, 0x62, 0x20, 0, 0, 0, 0x90, 0, 0x10, 0, 0, 0, 153}, repeat(0, 10)});
  // Every constraint byte set: none is trimmed.
  const ByteVec hvcc_full = cat({ByteVec{1, 0x01, 0x60, 0, 0, 0, 1, 2, 3, 4, 5, 6, 120}, repeat(0, 10)});
  // All six constraint bytes are zero here, so after trimming none is left and the wanted string
  // ends at the level: "hvc1.1.2.L90".
  const ByteVec hvcc_none = cat({ByteVec{1, 0x01, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90}, repeat(0, 10)});
  // Inputs too short to hold the needed fields give the entry's four-character code alone ("avc1",
  // "hvc1"), not an error. The mp3 case shows that object type 0x6B with a second value of 0
  // prints as lower-case hex with no third part. The plain codes are lower-cased: "Opus" gives
  // "opus" and "fLaC" gives "flac".
  const Case cases[] = {
      {"avc High 3.1", avc_codec_string(four("avc1"), bytes_of({1, 0x64, 0x00, 0x1F, 0xff})), "avc1.64001F"},
      {"avc3 Baseline constrained", avc_codec_string(four("avc3"), bytes_of({1, 0x42, 0xC0, 0x0A})), "avc3.42C00A"},
      {"avc too short", avc_codec_string(four("avc1"), bytes_of({1, 0x64, 0x00})), "avc1"},
      {"hevc Main L3.1", hevc_codec_string(four("hvc1"), bytes_of(hvcc_main)), "hvc1.1.6.L93.B0"},
      {"hevc space, tier, trim", hevc_codec_string(four("hev1"), bytes_of(hvcc_high)), "hev1.A2.4.H153.90.00.10"},
      {"hevc all constraint bytes", hevc_codec_string(four("hvc1"), bytes_of(hvcc_full)), "hvc1.1.6.L120.01.02.03.04.05.06"},
      {"hevc no constraint bytes", hevc_codec_string(four("hvc1"), bytes_of(hvcc_none)), "hvc1.1.2.L90"},
      {"hevc too short", hevc_codec_string(four("hvc1"), bytes_of({1, 1, 0x60})), "hvc1"},
      {"av1 main 8-bit", av1_codec_string(bytes_of({0x81, 0x04, 0x0C, 0})), "av01.0.04M.08"},
      {"av1 high tier 10-bit", av1_codec_string(bytes_of({0x81, 0x2D, 0xC0, 0})), "av01.1.13H.10"},
      {"av1 12-bit", av1_codec_string(bytes_of({0x81, 0x53, 0x60, 0})), "av01.2.19M.12"},
      {"vp9 profile 0", vp9_codec_string(four("vp09"), bytes_of({1, 0, 0, 0, 0, 10, 0x82, 2, 2, 2})), "vp09.00.10.08"},
      {"vp9 profile 2 10-bit", vp9_codec_string(four("vp09"), bytes_of({1, 0, 0, 0, 2, 41, 0xA2})), "vp09.02.41.10"},
      {"aac lc", mpeg4_codec_string(four("mp4a"), 0x40, 2), "mp4a.40.2"},
      {"he-aac", mpeg4_codec_string(four("mp4a"), 0x40, 5), "mp4a.40.5"},
      {"mp3", mpeg4_codec_string(four("mp4a"), 0x6B, 0), "mp4a.6b"},
      {"mpeg-4 visual", mpeg4_codec_string(four("mp4v"), 0x20, 1), "mp4v.20.1"},
      {"opus", plain_codec_string(four("Opus")), "opus"},
      {"flac", plain_codec_string(four("fLaC")), "flac"},
      {"ac-3", plain_codec_string(four("ac-3")), "ac-3"},
      {"ec-3", plain_codec_string(four("ec-3")), "ec-3"},
      {"trailing spaces", plain_codec_string(four("tx3g")), "tx3g"},
  };
  // EXPECT_EQ does not stop the test, so every case is checked and each failure is tagged with its
  // case's name.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The profile, level and bit depth of each configuration, by the decoders'
// names, in the codec's name and on their own; PCM's depth is its entry's.
TEST(Summary, ProfileLevelAndDepth) {
  struct Case {
    const char* file;
    std::size_t track;
    std::string_view name, profile, level;
    std::uint64_t bit_depth;
  };
  // The audio rows have empty profile and level. Only FLAC and ALAC give a bit depth (16); AAC
  // gives 0. For VP9 the profile is the number "0".
  const Case cases[] = {
      {"tracks/h264_aac.mp4", 0, "H.264 High@L1", "High", "1", 8},
      {"tracks/h264_aac.mp4", 1, "AAC LC", "", "", 0},
      {"tracks/hevc_ac3.mp4", 0, "H.265 Main@L1 main tier", "Main", "1", 8},
      {"tracks/av1_opus.mp4", 0, "AV1 Main level 2.0 main tier", "Main", "2.0", 8},
      {"tracks/vp9_flac.mp4", 0, "VP9 profile 0", "0", "1", 8},
      {"tracks/vp9_flac.mp4", 1, "FLAC", "", "", 16},
      {"tracks/timecode_alac.mov", 1, "ALAC", "", "", 16},
  };
  // Each case reads and summarises its fixture afresh, so h264_aac.mp4 and vp9_flac.mp4 are each
  // walked twice.
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(c.file));
    // The ASSERT ends the test before s.tracks[c.track] could index past the end when a fixture
    // yields fewer tracks.
    ASSERT_GT(s.tracks.size(), c.track) << c.file;
    const TrackSummary& t = s.tracks[c.track];
    EXPECT_EQ(t.codec_name, c.name) << c.file;
    EXPECT_EQ(t.profile, c.profile) << c.file;
    EXPECT_EQ(t.level, c.level) << c.file;
    EXPECT_EQ(t.bit_depth, c.bit_depth) << c.file << " track " << c.track;
  }
}

// stts: version and flags, a count, then (count, delta) pairs.
ByteVec stts(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  // The payload starts with four zero bytes for version and flags, then the number of runs as a
  // big-endian 32-bit value. Each run then adds its sample count and its delta, so stts({{250,
  // 512}}) is 4 + 4 + 8 = 16 bytes.
  ByteVec out = cat({u32be(0), u32be(static_cast<std::uint32_t>(runs.size()))});
  for (const auto& [count, delta] : runs) out = cat({out, u32be(count), u32be(delta)});
  return out;
}

TEST(SampleTables, TimeSums) {
  // One run of 250 samples of 512 ticks: the duration is 250 × 512 = 128000, and shortest and
  // longest are both 512.
  const auto constant = time_sums(bytes_of(stts({{250, 512}})));
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant->samples, 250u);
  EXPECT_EQ(constant->duration, 128000u);
  EXPECT_EQ(constant->shortest, 512u);
  EXPECT_EQ(constant->longest, 512u);
  // A run of no samples says nothing about the durations.
  const auto variable = time_sums(bytes_of(stts({{3, 1000}, {0, 1}, {2, 1500}, {1, 999}})));
  ASSERT_TRUE(variable);
  // The samples are 3 + 0 + 2 + 1 = 6 and the duration is 3 × 1000 + 2 × 1500 + 999 = 6999. The
  // shortest is 999, not 1, because the {0, 1} run holds no sample; the longest is 1500.
  EXPECT_EQ(variable->samples, 6u);
  EXPECT_EQ(variable->duration, 3000u + 3000u + 999u);
  EXPECT_EQ(variable->shortest, 999u);
  EXPECT_EQ(variable->longest, 1500u);
  // A count that does not fit the payload: nothing, not a partial sum.
  ByteVec cut = stts({{1, 1}, {1, 1}});
  cut.pop_back();
  EXPECT_FALSE(time_sums(bytes_of(cut)));
  // Three bytes cannot even hold the version and flags.
  EXPECT_FALSE(time_sums(bytes_of({0, 0, 0})));
}

TEST(SampleTables, SizeSums) {
  // The stsz layout is version and flags, a sample size, then a count. A nonzero size of 100 with
  // a count of 7 means every sample has that size and no table follows, so the total is 7 × 100 =
  // 700.
  const auto fixed = size_sums(four("stsz"), bytes_of(cat({u32be(0), u32be(100), u32be(7)})));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->samples, 7u);
  EXPECT_EQ(fixed->bytes, 700u);
  // With a sample size of 0, one 32-bit size per sample follows the count: 10 + 20 + 4000000000 =
  // 4000000030.
  const auto each = size_sums(four("stsz"), bytes_of(cat({u32be(0), u32be(0), u32be(3), u32be(10),
                                                           u32be(20), u32be(4000000000u)})));
  ASSERT_TRUE(each);
  EXPECT_EQ(each->bytes, 4000000030u);
  // The count says 2 but only one size follows, so the sums are refused whole.
  EXPECT_FALSE(size_sums(four("stsz"), bytes_of(cat({u32be(0), u32be(0), u32be(2), u32be(10)}))));
  struct Case {
    std::uint8_t bits;
    ByteVec table;
    std::uint32_t count;
    std::uint64_t want;
  };
  // The stz2 tables are packed at the field size. With 4 bits, 0x12 0x30 holds the nibbles 1, 2,
  // 3, 0, and a count of 3 takes 1 + 2 + 3 = 6. With 16 bits, 0x0100 is 256 and 0xFFFF is 65535.
  const Case cases[] = {
      {4, {0x12, 0x30}, 3, 1 + 2 + 3},
      {8, {200, 1, 2}, 3, 203},
      {16, {0x01, 0x00, 0xff, 0xff}, 2, 256 + 65535},
  };
  for (const Case& c : cases) {
    // The stz2 layout: version and flags, three zero bytes and the field size in bits in the
    // fourth, the count, then the packed table.
    const ByteVec payload = cat({u32be(0), ByteVec{0, 0, 0, c.bits}, u32be(c.count), c.table});
    const auto sums = size_sums(four("stz2"), bytes_of(payload));
    ASSERT_TRUE(sums) << int{c.bits};
    EXPECT_EQ(sums->bytes, c.want) << int{c.bits};
    // One sample more than the table holds.
    const ByteVec over = cat({u32be(0), ByteVec{0, 0, 0, c.bits}, u32be(c.count + 2), c.table});
    EXPECT_FALSE(size_sums(four("stz2"), bytes_of(over))) << int{c.bits};
  }
  // A field size of 12 gives no result, even with a count of 0 that needs no table.
  EXPECT_FALSE(size_sums(four("stz2"), bytes_of(cat({u32be(0), ByteVec{0, 0, 0, 12}, u32be(0)}))));
}

TEST(Summary, FrameRateConstantOrVariable) {
  // frame_rate uses the handler, the timescale and the time sums. The aggregates below list
  // samples, duration, shortest and longest, in that order.
  TrackSummary track;
  track.handler = "vide";
  track.timescale = 12800;
  track.times = TimeSums{5, 2560, 512, 512};
  // 12800 / 512 = 25 frames a second. Shortest equals longest, so the rate is constant.
  auto rate = frame_rate(track);
  ASSERT_TRUE(rate);
  EXPECT_TRUE(rate->constant());
  EXPECT_DOUBLE_EQ(rate->average, 25.0);
  // The average is samples × timescale / duration = 4 × 12800 / 4000 = 12.8. The minimum comes
  // from the longest delta (12800 / 1600 = 8), the maximum from the shortest (12800 / 500 = 25.6).
  track.times = TimeSums{4, 4000, 500, 1600};  // 25.6, 8 and 3.2 frames a second... in ticks
  rate = frame_rate(track);
  ASSERT_TRUE(rate);
  EXPECT_FALSE(rate->constant());
  EXPECT_DOUBLE_EQ(rate->minimum, 8.0);
  EXPECT_DOUBLE_EQ(rate->average, 12.8);
  EXPECT_DOUBLE_EQ(rate->maximum, 25.6);
  // The average is still 3 × 12800 / 1024 = 37.5. A shortest delta of 0 would make the top rate
  // infinite, so the rate reports itself unbounded.
  track.times = TimeSums{3, 1024, 0, 512};  // a last sample of no duration bounds nothing
  rate = frame_rate(track);
  ASSERT_TRUE(rate);
  EXPECT_FALSE(rate->bounded());
  EXPECT_DOUBLE_EQ(rate->average, 37.5);
  // The same sums under a sound handler give no frame rate at all.
  track.handler = "soun";
  EXPECT_FALSE(frame_rate(track));
}

// The trex of an mvex that comes before its trak still gives the runs of the
// fragments their samples' duration and size.
TEST(Summary, FragmentDefaultsFromAnEarlierTrex) {
  // A version-0 tkhd: version and flags, creation and modification times, then track ID 1, which
  // the trex and tfhd below refer to. Width and height are 0.
  const ByteVec tkhd = box("tkhd", cat({u32be(0), u32be(0), u32be(0), u32be(1), u32be(0), u32be(0),
                                        repeat(0, 60), u32be(0), u32be(0)}));
  // The media timescale of 2500 is what the fragment durations are counted in.
  const ByteVec mdhd = box("mdhd", cat({u32be(0), u32be(0), u32be(0), u32be(2500), u32be(0),
                                        u16be(0x55C4), u16be(0)}));
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("vide"), repeat(0, 12), str("V"),
                                        repeat(0, 1)}));
  // After version and flags the trex gives track 1, sample description 1, a default sample
  // duration of 83 ticks, a default size of 400 bytes, and flags 0.
  const ByteVec trex = box("trex", cat({u32be(0), u32be(1), u32be(1), u32be(83), u32be(400), u32be(0)}));
  // The trun has flags 0 and a count of 30, so it carries no per-sample duration or size. The tfhd
  // sets no defaults of its own, so the trex values are all the samples can take.
  const ByteVec moof = box("moof", box("traf", cat({box("tfhd", cat({u32be(0x020000), u32be(1)})),
                                                    box("trun", cat({u32be(0), u32be(30)}))})));
  // The mvex is placed ahead of the trak inside moov; this order is what the test covers. The same
  // moof appears twice.
  const ByteVec file = cat({box("ftyp", cat({str("iso5"), u32be(0), str("iso5")})),
                            box("moov", cat({box("mvex", trex), box("trak", cat({tkhd,
                                box("mdia", cat({mdhd, hdlr}))}))})),
                            moof, moof});
  const Summary s = summary_of(file);
  ASSERT_EQ(s.tracks.size(), 1u);
  // Two fragments of 30 samples make 60 samples: 60 × 83 = 4980 ticks and 60 × 400 = 24000 bytes.
  EXPECT_EQ(s.tracks[0].fragment_samples, 60u);
  EXPECT_EQ(s.tracks[0].fragment_duration, 60u * 83);
  EXPECT_EQ(s.tracks[0].fragment_bytes, 60u * 400);
  const auto rate = frame_rate(s.tracks[0]);
  ASSERT_TRUE(rate);
  // The average rate is 60 × 2500 / 4980, which reduces to 2500 / 83, about 30.12 frames a second.
  EXPECT_DOUBLE_EQ(rate->average, 2500.0 / 83);
}

TEST(Summary, TrackFromFixture) {
  const Summary s = summary_of(fixture("tracks/h264_aac.mp4"));
  EXPECT_EQ(kind_of(s), "movie");
  EXPECT_EQ(s.major, "isom");
  ASSERT_EQ(s.tracks.size(), 2u);
  const TrackSummary& video = s.tracks[0];
  EXPECT_EQ(video.id, 1u);
  EXPECT_EQ(video.codec_string, "avc1.64000A");
  EXPECT_EQ(video.codec_name, "H.264 High@L1");
  // A Source is a box path and the byte offset where that box was found in the file.
  EXPECT_EQ(video.config, (Source{"moov/trak/mdia/minf/stbl/stsd/avcC", 2432}));
  EXPECT_EQ(video.width, 64u);
  ASSERT_TRUE(video.times);
  EXPECT_EQ(video.times->samples, 5u);
  EXPECT_EQ(video.stts, (Source{"moov/trak/mdia/minf/stbl/stts", 2520}));
  ASSERT_TRUE(video.sizes);
  EXPECT_EQ(video.sizes->samples, 5u);
  const TrackSummary& audio = s.tracks[1];
  EXPECT_EQ(audio.codec_string, "mp4a.40.2");
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.sample_rate, 48000u);
  EXPECT_EQ(audio.language, "und");
  // Sample bytes over the media's duration (10624 ticks of 48000).
  ASSERT_TRUE(track_bitrate(audio));
  // The bitrate is the sum of sample bytes × 8 bits × the 48000 timescale / 10624 ticks, so it
  // depends on both sizes and mdhd.
  EXPECT_NEAR(*track_bitrate(audio), static_cast<double>(audio.sizes->bytes) * 8 * 48000 / 10624, 1e-6);
  const auto duration = duration_of(s);
  ASSERT_TRUE(duration);
  // 0.2 s comes from the movie header alone; its single source is moov/mvhd at offset 1929.
  EXPECT_DOUBLE_EQ(duration->seconds, 0.2);
  EXPECT_EQ(duration->sources, (std::vector<Source>{{"moov/mvhd", 1929}}));
  EXPECT_EQ(streamable(s), false);  // mdat @ 40, moov @ 1921
  EXPECT_EQ(s.padding_bytes, 8u);
  EXPECT_EQ(s.media_bytes, 1881u);
  // The health is --check's verdict, which warns of the moov after the media.
  EXPECT_EQ(s.health, "ok, 1 warning");
}

// The sample rate of an audio track whose configuration does not give one
// (Opus, ALAC in a QuickTime sound description) is its sample entry's, a 16.16
// fixed-point value.
TEST(Summary, SampleRateFromTheSampleEntry) {
  // Both fixtures must give 48000, read from the sample entry's 16.16 rate.
  const std::pair<const char*, std::uint64_t> cases[] = {{"tracks/av1_opus.mp4", 48000},
                                                         {"tracks/timecode_alac.mov", 48000}};
  for (const auto& [name, rate] : cases) {
    SCOPED_TRACE(name);
    const Summary s = summary_of(fixture(name));
    std::uint64_t found = 0;
    for (const TrackSummary& track : s.tracks) {
      // A track with a nonzero channel count is taken to be the audio here; if several had
      // channels, the last one's rate would be kept.
      if (track.channels != 0) found = track.sample_rate;
    }
    EXPECT_EQ(found, rate);
  }
}

// A movie with no tracks: mvhd (timescale 1000, `duration`), an mvex with
// `mehd` when given, and a moof after it.
ByteVec movie(std::uint32_t duration, std::optional<std::uint32_t> mehd) {
  // A version-0 mvhd: version and flags, two times, a timescale of 1000, the given duration, a
  // 16.16 rate of 1.0 and an 8.8 volume of 1.0. Zeros follow for the reserved and matrix fields,
  // and 2 as the next track ID.
  const ByteVec mvhd = box("mvhd", cat({u32be(0), u32be(0), u32be(0), u32be(1000), u32be(duration),
                                        u32be(0x00010000), u16be(0x0100), repeat(0, 10),
                                        repeat(0, 36), repeat(0, 24), u32be(2)}));
  ByteVec moov_children = mvhd;
  // Only when a mehd value is given does moov get an mvex. The mehd holds version and flags, then
  // a 32-bit fragment duration.
  if (mehd) moov_children = cat({mvhd, box("mvex", box("mehd", cat({u32be(0), u32be(*mehd)})))});
  // The trailing moof holds only an mfhd and no samples, yet it is enough for kind_of to call the
  // file a fragmented stream.
  return cat({box("ftyp", cat({str("iso5"), u32be(0), str("iso5")})), box("moov", moov_children),
              box("moof", box("mfhd", cat({u32be(0), u32be(1)})))});
}

TEST(Summary, DurationFromMovieHeaderOrFragmentHeader) {
  struct Case {
    std::uint32_t mvhd;
    std::optional<std::uint32_t> mehd;
    std::optional<double> seconds;
    std::string_view source;
  };
  // The mvhd wins whenever it states a duration. A 0 or all-ones mvhd defers to the mehd, and
  // without one the duration is unknown. 0xFFFFFFFE / 1000 = 4294967.294 s still counts as stated.
  const Case cases[] = {
      {1500, std::nullopt, 1.5, "moov/mvhd"},
      {1500, 2500, 1.5, "moov/mvhd"},  // mvhd states it: mehd is not needed
      {0, 2500, 2.5, "moov/mvex/mehd"},
      {0, std::nullopt, std::nullopt, ""},
      {0xFFFFFFFF, std::nullopt, std::nullopt, ""},  // all ones: not known
      {0xFFFFFFFF, 2500, 2.5, "moov/mvex/mehd"},
      {0xFFFFFFFE, std::nullopt, 4294967.294, "moov/mvhd"},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(movie(c.mvhd, c.mehd));
    EXPECT_EQ(kind_of(s), "fragmented stream");
    const auto duration = duration_of(s);
    // Presence is compared first, so the continue skips only the cases where both the result and
    // the wanted value are absent.
    ASSERT_EQ(duration.has_value(), c.seconds.has_value()) << c.mvhd;
    if (!duration) continue;
    EXPECT_DOUBLE_EQ(duration->seconds, *c.seconds);
    EXPECT_EQ(duration->sources.at(0).path, c.source);
  }
}

TEST(Summary, DurationAsSumOfFragments) {
  const Summary s = summary_of(fixture("tracks/fragmented.mp4"));
  EXPECT_EQ(s.fragments, 3u);
  ASSERT_EQ(s.tracks.size(), 2u);
  // The video's runs: 1298 + ... ticks of 12800; ffprobe: 0.221406 s.
  EXPECT_EQ(s.tracks[0].fragment_samples, 5u);
  const auto duration = duration_of(s);
  ASSERT_TRUE(duration);
  // The video runs add up to 2834 ticks of 12800, and 2834 / 12800 = 0.22140625 s.
  EXPECT_NEAR(duration->seconds, 0.221406, 1e-6);
  // When fragments give the duration, the last moof counted is among the listed sources.
  EXPECT_EQ(duration->sources.back(), (Source{"moof", 1213}));
  const auto rate = frame_rate(s.tracks[0]);
  ASSERT_TRUE(rate);
  EXPECT_FALSE(rate->bounded());
  // Five samples over 2834 ticks of 12800: 5 × 12800 / 2834 reduces to 32000 / 1417, about 22.58
  // frames a second. The rate is unbounded, as some sample's delta is zero.
  EXPECT_NEAR(rate->average, 32000.0 / 1417, 1e-9);
}

// A movie whose udta holds a QuickTime text item of `type`.
ByteVec with_user_text(std::string_view type, std::string_view text) {
  // A QuickTime user-data text item: a 16-bit text length, a 16-bit language code, then the text
  // with no terminator.
  const ByteVec item = box(type, cat({u16be(static_cast<std::uint16_t>(text.size())), u16be(0x15c7),
                                      str(text)}));
  // The ftyp brand is "qt  ", and moov holds only the udta, so there are no tracks.
  return cat({box("ftyp", cat({str("qt  "), u32be(0), str("qt  ")})),
              box("moov", box("udta", item))});
}

TEST(Summary, PositionSignedDegrees) {
  struct Case {
    std::string_view stored;
    double latitude, longitude;
    std::optional<double> altitude;
    std::string_view words;
  };
  const Case cases[] = {
      {"+48.8584+002.2945+35.000/", 48.8584, 2.2945, 35.0, "48.8584, 2.2945, 35 m"},
      {"-33.8688+151.2093/", -33.8688, 151.2093, std::nullopt, "-33.8688, 151.2093"},
      {"+40.7484-073.9857-12.5/", 40.7484, -73.9857, -12.5, "40.7484, -73.9857, -12.5 m"},
  };
  for (const Case& c : cases) {
    // The position string carries signed degrees, with an optional altitude before the closing
    // slash. "+002.2945" loses its leading zeros as 2.2945, and "+35.000" prints as "35 m". The
    // one type byte 0xA9 appears in the source path in its two-byte UTF-8 form.
    const Summary s = summary_of(with_user_text("\xA9xyz", c.stored), "clip.mov");
    ASSERT_TRUE(s.latitude) << c.stored;
    EXPECT_DOUBLE_EQ(*s.latitude, c.latitude);
    EXPECT_DOUBLE_EQ(*s.longitude, c.longitude);
    EXPECT_EQ(s.altitude, c.altitude);
    ASSERT_EQ(s.position.stated.size(), 1u);
    EXPECT_EQ(s.position.stated[0].value, c.words);
    // After ftyp (20 bytes) and the headers of moov and udta.
    EXPECT_EQ(s.position.stated[0].source, (Source{"moov/udta/\xC2\xA9xyz", 36}));
  }
}

TEST(Summary, RecordedFactsFromEveryStore) {
  const Summary s = summary_of(fixture("real/exiftool_keys.mov"));
  // The creation date is stated twice: once by the movie header and once by an ilst item of the
  // keys list.
  ASSERT_EQ(s.created.stated.size(), 2u);
  EXPECT_EQ(s.created.stated[0].source, (Source{"moov/mvhd", 28}));
  EXPECT_EQ(s.created.stated[1].value, "2024-01-02T04:04:05+0100");
  EXPECT_EQ(s.created.stated[1].source.path, "moov/meta/ilst/com.apple.quicktime.creationdate");
  EXPECT_TRUE(s.created.agrees());  // 03:04:05Z is 04:04:05+01:00
  ASSERT_FALSE(s.make.empty());
  EXPECT_EQ(s.make.stated[0].value, "Apple");
  EXPECT_EQ(s.model.stated[0].value, "iPhone 15 Pro");
  // The QuickTime data handler (dhlr) does not replace the media handler.
  ASSERT_EQ(s.tracks.size(), 1u);
  EXPECT_EQ(s.tracks[0].handler, "soun");
  EXPECT_EQ(kind_of(s), "audio");
  // The codec configuration says one channel, the sample entry one too here.
  EXPECT_EQ(s.tracks[0].channels, 1u);
}

// A movie header's creation date of 0 is no date: left out, as an unset tag
// is, so that no "created: unset" stands among the stores.
TEST(Summary, UnsetCreationDateLeftOut) {
  struct Case {
    std::string_view file;
    std::string_view created;  // empty: none
  };
  const Case cases[] = {
      {"tracks/entries.mp4", ""},
      {"tracks/dash_init.m4s", ""},
      {"tracks/h264_aac.mp4", "2024-01-02T03:04:05Z"},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)));
    std::string text;
    // The text form is written as well, so the absence of a "  created:" line is checked and not
    // only the empty fact.
    write_summary_text(text, s);
    if (c.created.empty()) {
      // gtest evaluates the streamed message only when the check fails, so front() is reached only
      // when created holds a value.
      EXPECT_TRUE(s.created.empty()) << c.file << ": " << s.created.stated.front().value;
      EXPECT_EQ(text.find("  created:"), std::string::npos) << text;
    } else {
      ASSERT_EQ(s.created.stated.size(), 1u) << c.file;
      EXPECT_EQ(s.created.stated[0].value, c.created) << c.file;
    }
  }
}

TEST(Summary, DatesCompareAsInstants) {
  // Both values share one source, so agreement depends on the values alone.
  const Source a{"moov/mvhd", 1};
  struct Case {
    std::string_view other;
    bool agrees;
  };
  // Offsets written as +01:00 or +0100 both count, and -04:00 lands on the day before. "+0000" is
  // an hour off, so it disagrees. Text that is no date never agrees.
  const Case cases[] = {
      {"2024-01-02T03:04:05Z", true},      {"2024-01-02T04:04:05+0100", true},
      {"2024-01-02T04:04:05+01:00", true}, {"2024-01-01T23:04:05-04:00", true},
      {"2024-01-02T03:04:06Z", false},     {"2024-01-02T04:04:05+0000", false},
      {"not a date", false},
  };
  for (const Case& c : cases) {
    Fact fact;
    fact.add("2024-01-02T03:04:05Z", a);
    fact.add(std::string(c.other), a);
    EXPECT_EQ(fact.agrees(), c.agrees) << c.other;
  }
}

TEST(Summary, CsvQuoting) {
  struct Case {
    std::string_view in, out;
  };
  // A field is quoted when it holds a comma, a quote, a CR or an LF, and inner quotes are doubled.
  // An empty field and single quotes pass through unchanged.
  const Case cases[] = {
      {"plain", "plain"},         {"", ""},
      {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\rhere", "\"cr\rhere\""},
      {"'single'", "'single'"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(Summary, CsvRowHasEveryColumn) {
  std::string header, row;
  // The header lists 27 columns and ends in CRLF, as the row does.
  write_summary_csv_header(header);
  Summary s = summary_of(fixture("real/exiftool_keys.mov"), "a, \"b\".mov");
  write_summary_csv_row(row, s);
  EXPECT_EQ(header,
            "path,kind,size,duration,bitrate,streamable,fragmented,video_codec,width,height,"
            "display_width,display_height,rotation,frame_rate,audio_codec,channels,sample_rate,"
            "created,make,model,latitude,longitude,altitude,title,artist,album,health\r\n");
  // The path is quoted because of its comma and quotes. The file is audio only, so the eight video
  // columns from video_codec to frame_rate are empty, and title and album are empty too.
  EXPECT_EQ(row,
            "\"a, \"\"b\"\".mov\",audio,2170,0.2,86800,true,false,,,,,,,,mp4a.40.2,1,8000,"
            "2024-01-02T03:04:05Z,Apple,iPhone 15 Pro,48.8584,2.2945,35,,Zoë Ångström,,ok\r\n");
}

TEST(Summary, JsonRecord) {
  std::string out;
  write_summary_json(out, summary_of(fixture("tracks/h264_aac.mp4")));
  EXPECT_TRUE(out.starts_with("{\"record\":\"summary\",\"path\":\"clip.mp4\",\"kind\":\"movie\","
                              "\"size\":3442,"));
  EXPECT_TRUE(out.ends_with("\"health\":\"ok, 1 warning\"}\n"));
  // The record is one line: the first newline is the last character.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  EXPECT_NE(out.find("\"duration\":{\"seconds\":0.2,\"sources\":[{\"path\":\"moov/mvhd\",\"offset\":1929}]}"),
            std::string::npos);
  EXPECT_NE(out.find("\"codec_string\":\"avc1.64000A\""), std::string::npos);
  EXPECT_NE(out.find("\"frame_rate\":{\"constant\":true,\"average\":25,\"minimum\":25,\"maximum\":25}"),
            std::string::npos);
  EXPECT_NE(out.find("\"created\":{\"agree\":true,\"values\":[{\"value\":\"2024-01-02T03:04:05Z\","
                     "\"path\":\"moov/mvhd\",\"offset\":1929}]}"),
            std::string::npos);
}

TEST(Summary, TextShowsSourcesAndDisagreement) {
  Summary s = summary_of(fixture("real/exiftool_keys.mov"), "phone.mov");
  // Changing the second stored date to a different instant makes the two stores disagree.
  s.created.stated[1].value = "2023-05-06T07:08:09+0200";
  std::string out;
  write_summary_text(out, s);
  // Each value is followed by its [path @ offset], values are separated by " | ", and disagreement
  // is noted after two spaces.
  EXPECT_NE(out.find("  created: 2024-01-02T03:04:05Z [moov/mvhd @ 28] | 2023-05-06T07:08:09+0200 "
                     "[moov/meta/ilst/com.apple.quicktime.creationdate @ 1146]  (the stores disagree)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  make: Apple  [moov/meta/ilst/com.apple.quicktime.make @ 1357]\n"), std::string::npos);
  EXPECT_NE(out.find("  duration: 0:00:00.200  [moov/mvhd @ 28]\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("health: ok\n"));
}

TEST(Summary, PhotoItems) {
  struct Case {
    std::string_view file;
    std::uint64_t width, height;
    std::string_view codec;
    std::uint64_t images, thumbnails, auxiliary, grids, exif, xmp;
  };
  const Case cases[] = {
      {"real/heifenc_alpha.heic", 64, 64, "hvc1.3.E.L30", 6, 1, 2, 2, 0, 0},
      {"real/exiftool.heic", 64, 64, "hvc1.3.E.L30", 1, 0, 0, 0, 1, 1},
      {"real/exiftool.avif", 64, 64, "av01.1.00M.08", 2, 0, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)));
    EXPECT_EQ(kind_of(s), "photo") << c.file;
    ASSERT_TRUE(s.photo) << c.file;
    const PhotoSummary& p = *s.photo;
    // Every photo fixture has item 1 as its primary, unrotated.
    EXPECT_EQ(p.primary, 1u) << c.file;
    EXPECT_EQ(p.width, c.width) << c.file;
    EXPECT_EQ(p.height, c.height) << c.file;
    EXPECT_EQ(p.codec_string, c.codec) << c.file;
    EXPECT_EQ(p.rotation, 0u) << c.file;
    EXPECT_EQ(p.images, c.images) << c.file;
    EXPECT_EQ(p.thumbnails, c.thumbnails) << c.file;
    EXPECT_EQ(p.auxiliary, c.auxiliary) << c.file;
    EXPECT_EQ(p.grids, c.grids) << c.file;
    EXPECT_EQ(p.exif.size(), c.exif) << c.file;
    EXPECT_EQ(p.xmp.size(), c.xmp) << c.file;
  }
  // Where the Exif and XMP of exiftool.heic lie, and the hvcC the primary's codec came from.
  const Summary s = summary_of(fixture("real/exiftool.heic"));
  // The Exif and XMP sources are named by item ID under meta; the codec's source is the hvcC
  // property in ipco.
  EXPECT_EQ(s.photo->exif.at(0), (Source{"meta/item 2", 496}));
  EXPECT_EQ(s.photo->xmp.at(0), (Source{"meta/item 3", 846}));
  EXPECT_EQ(s.photo->codec_at, (Source{"meta/iprp/ipco/hvcC", 310}));
}

// A photo's Exif item: the device, the signed position (from the GPS
// references) and the date it was taken, each from the tag's entry, beside
// whatever other store says the same.
TEST(Summary, RecordedFromPhotoExif) {
  struct Case {
    std::string_view file;
    std::string_view make, model, software, lens;
    Source make_at;
    std::string_view created;
    Source created_at;
    double latitude, longitude;
    std::optional<double> altitude;
    std::string_view position;
    Source position_at;
  };
  const Case cases[] = {
      {"real/exiftool.heic", "Pixel", "Pixel 8", "", "", {"meta/item 2/IFD0/Make", 516},
       "2024-05-06T07:08:09", {"meta/item 2/ExifIFD/DateTimeOriginal", 660}, 40.689247, -74.044502,
       std::nullopt, "40.689247, -74.044502", {"meta/item 2/GPS", 758}},
      {"real/exiftool.avif", "Pixel", "Pixel 8", "", "", {"meta/item 3/IFD0/Make", 575},
       "2024-05-06T07:08:09", {"meta/item 3/ExifIFD/DateTimeOriginal", 719}, 40.689247, -74.044502,
       std::nullopt, "40.689247, -74.044502", {"meta/item 3/GPS", 817}},
      // South and west, an altitude, a lens, the software and the zone of the date.
      {"real/heifenc.heic", "Canon", "Test Camera", "boxwalk-fixture", "Lens 4.2mm",
       {"meta/item 2/IFD0/Make", 1252}, "2024-01-02T03:04:05+02:00",
       {"meta/item 2/ExifIFD/DateTimeOriginal", 1504}, -48.858222, -2.2945, 35.5,
       "-48.858222, -2.2945, 35.5 m", {"meta/item 2/GPS", 1724}},
      {"../../examples/photo.heic", "Google", "Pixel 8", "HDR+ 1.0", "", {}, "2024-06-01T19:31:00+01:00", {},
       51.5007, -0.1246, 12, "51.5007, -0.1246, 12 m", {}},
  };
  // The lambda yields the only stated value, or a "(n values)" text, so a fact stated more than
  // once fails visibly instead of matching its first value.
  const auto only = [](const Fact& fact) { return fact.stated.size() == 1 ? fact.stated[0].value : "(" + std::to_string(fact.stated.size()) + " values)"; };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)), "photo.heic");
    EXPECT_EQ(only(s.make), c.make) << c.file;
    EXPECT_EQ(only(s.model), c.model) << c.file;
    EXPECT_EQ(s.software.empty() ? "" : only(s.software), c.software) << c.file;
    EXPECT_EQ(s.lens.empty() ? "" : only(s.lens), c.lens) << c.file;
    EXPECT_EQ(only(s.created), c.created) << c.file;
    EXPECT_EQ(only(s.position), c.position) << c.file;
    ASSERT_TRUE(s.latitude && s.longitude) << c.file;
    EXPECT_DOUBLE_EQ(*s.latitude, c.latitude) << c.file;
    EXPECT_DOUBLE_EQ(*s.longitude, c.longitude) << c.file;
    EXPECT_EQ(s.altitude, c.altitude) << c.file;
    // The examples photo gives no expected sources, so for it only the values above are checked.
    if (c.make_at.path.empty()) continue;
    EXPECT_EQ(s.make.stated[0].source, c.make_at) << c.file;
    EXPECT_EQ(s.created.stated[0].source, c.created_at) << c.file;
    EXPECT_EQ(s.position.stated[0].source, c.position_at) << c.file;
  }
  const Summary s = summary_of(fixture("real/heifenc.heic"), "photo.heic");
  std::string text, json, csv;
  write_summary_text(text, s);
  // The text block puts a "recorded" heading above these lines, created before make, each value
  // with the Exif tag it came from.
  EXPECT_NE(text.find("recorded\n  created: 2024-01-02T03:04:05+02:00  [meta/item 2/ExifIFD/DateTimeOriginal @ 1504]\n"
                      "  make: Canon  [meta/item 2/IFD0/Make @ 1252]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  lens: Lens 4.2mm  [meta/item 2/ExifIFD/LensModel @ 1588]\n"
                      "  position: -48.858222, -2.2945, 35.5 m  [meta/item 2/GPS @ 1724]\n"),
            std::string::npos)
      << text;
  write_summary_json(json, s);
  EXPECT_NE(json.find("\"lens\":{\"agree\":true,\"values\":[{\"value\":\"Lens 4.2mm\","
                      "\"path\":\"meta/item 2/ExifIFD/LensModel\",\"offset\":1588}]}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"latitude\":-48.858222,\"longitude\":-2.2945,\"altitude\":35.5"), std::string::npos)
      << json;
  write_summary_csv_row(csv, s);
  EXPECT_NE(csv.find(",2024-01-02T03:04:05+02:00,Canon,Test Camera,-48.858222,-2.2945,35.5,"), std::string::npos)
      << csv;
}

// A photo's XMP item: its descriptive tags by their names (the first of a
// list), each from its property's line, beside the Exif's facts.
TEST(Summary, RecordedFromPhotoXmp) {
  struct Case {
    std::string_view file;
    std::string_view title;
    Source title_at;
    std::string_view artist;  // empty: none
  };
  const Case cases[] = {
      {"real/heifenc.heic", "Eiffel", {"meta/item 3/dc:title", 2398}, "Zo\xC3\xAB"},
      {"real/exiftool.heic", "Written by exiftool", {"meta/item 3/dc:title", 1251}, ""},
      {"real/exiftool.avif", "Written by exiftool", {"meta/item 4/dc:title", 1310}, ""},
      {"../../examples/photo.heic", "Westminster at dusk", {"meta/item 3/dc:title", 1220}, ""},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)), "photo.heic");
    // The title must be stated exactly once, taken from the XMP item's dc:title.
    ASSERT_EQ(s.title.stated.size(), 1u) << c.file;
    EXPECT_EQ(s.title.stated[0].value, c.title) << c.file;
    EXPECT_EQ(s.title.stated[0].source.path, c.title_at.path) << c.file;
    EXPECT_EQ(s.title.stated[0].source.offset, c.title_at.offset) << c.file;
    // An absent artist compares as an empty string.
    EXPECT_EQ(s.artist.empty() ? "" : s.artist.stated[0].value, c.artist) << c.file;
    // The rights and the toolkit are no fact of the summary.
    EXPECT_TRUE(s.comment.empty() && s.encoder.empty()) << c.file;
  }
}

// The position as the block, the record and the CSV row write it: degrees to
// six places, metres to three (a 16.16 loci altitude of -3.3 is -3.299988...).
TEST(Summary, PositionTheSameInEveryForm) {
  struct Case {
    std::string_view file;
    std::string_view line, json, csv;
  };
  // exiftool.heic has no altitude. Its JSON goes straight from longitude to "title", and its CSV
  // leaves the altitude column empty between two commas.
  const Case cases[] = {
      {"real/atomicparsley.3gp", "  position: 40.769989, -72.979996, -3.3 m  [moov/udta/loci @ 983]\n",
       "\"latitude\":40.769989,\"longitude\":-72.979996,\"altitude\":-3.3,", ",40.769989,-72.979996,-3.3,"},
      {"real/heifenc.heic", "  position: -48.858222, -2.2945, 35.5 m  [meta/item 2/GPS @ 1724]\n",
       "\"latitude\":-48.858222,\"longitude\":-2.2945,\"altitude\":35.5,", ",-48.858222,-2.2945,35.5,"},
      {"real/exiftool.heic", "  position: 40.689247, -74.044502  [meta/item 2/GPS @ 758]\n",
       "\"latitude\":40.689247,\"longitude\":-74.044502,\"title\"", ",40.689247,-74.044502,,"},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)), "f");
    std::string text, json, csv;
    write_summary_text(text, s);
    write_summary_json(json, s);
    write_summary_csv_row(csv, s);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_NE(json.find(c.json), std::string::npos) << json;
    EXPECT_NE(csv.find(c.csv), std::string::npos) << csv;
  }
}

// Cover art: each image of the covr with its format and the pixel size its
// header gives (JPEG SOF, PNG IHDR), in the block and the record.
TEST(Summary, CoverArtFormatsAndSizes) {
  struct Case {
    std::string_view file;
    std::vector<std::string> formats;
    Source at;
    std::string_view line, json;
  };
  const Case cases[] = {
      {"real/ffmpeg_cover.m4a", {"JPEG 16x8"}, {"moov/udta/meta/ilst/covr", 1555},
       "  cover art: 1 (JPEG 16x8)  [moov/udta/meta/ilst/covr @ 1555]\n",
       "\"cover_art\":{\"count\":1,\"formats\":[\"JPEG 16x8\"],\"sources\":[{\"path\":\"moov/udta/meta/ilst/covr\",\"offset\":1555}]}"},
      {"real/atomicparsley.m4a", {"PNG 8x8"}, {"moov/udta/meta/ilst/covr", 1014},
       "  cover art: 1 (PNG 8x8)  [moov/udta/meta/ilst/covr @ 1014]\n",
       "\"cover_art\":{\"count\":1,\"formats\":[\"PNG 8x8\"],"},
      {"real/mutagen.m4a", {"JPEG 16x8", "PNG 8x8"}, {"moov/udta/meta/ilst/covr", 1849},
       "  cover art: 2 (JPEG 16x8, PNG 8x8)  [moov/udta/meta/ilst/covr @ 1849]\n",
       "\"cover_art\":{\"count\":2,\"formats\":[\"JPEG 16x8\",\"PNG 8x8\"],"},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)), "song.m4a");
    // cover_art counts images, one per format entry; mutagen.m4a holds two.
    EXPECT_EQ(s.cover_art, c.formats.size()) << c.file;
    EXPECT_EQ(s.cover_formats, c.formats) << c.file;
    // Two images in one covr still have a single source, the covr box itself.
    ASSERT_EQ(s.covers.size(), 1u) << c.file;
    EXPECT_EQ(s.covers[0], c.at) << c.file;
    std::string text, json;
    write_summary_text(text, s);
    write_summary_json(json, s);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_NE(json.find(c.json), std::string::npos) << json;
  }
}

// Each chapter of a chpl list: its start and title, in the summary's record and block.
TEST(Summary, ChapterStartsAndTitles) {
  const Summary s = summary_of(fixture("real/ffmpeg_chapters.m4a"), "book.m4a");
  ASSERT_EQ(s.chapter_marks.size(), 2u);
  // The second title is UTF-8 text. The literal is split so that "c" is not read as part of the
  // \xAF hex escape.
  const Summary::Chapter want[] = {{"0:00:00.000", "Intro"}, {"0:00:00.250", "\xC3\x9Cn\xC3\xAF" "code part"}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(s.chapter_marks[i].start, want[i].start) << i;
    EXPECT_EQ(s.chapter_marks[i].title, want[i].title) << i;
  }
  std::string text, json;
  write_summary_text(text, s);
  EXPECT_NE(text.find("  chapters: 2  [moov/udta/chpl @ 2784]\n  chapter 1: 0:00:00.000 Intro\n"
                      "  chapter 2: 0:00:00.250 \xC3\x9Cn\xC3\xAF" "code part\n"),
            std::string::npos)
      << text;
  write_summary_json(json, s);
  EXPECT_NE(json.find("\"chapters\":{\"count\":2,\"list\":[{\"start\":\"0:00:00.000\",\"title\":\"Intro\"},"
                      "{\"start\":\"0:00:00.250\",\"title\":\"\xC3\x9Cn\xC3\xAF" "code part\"}],"
                      "\"sources\":[{\"path\":\"moov/udta/chpl\",\"offset\":2784}]}"),
            std::string::npos)
      << json;
  // A file without a chpl has no chapter lines.
  EXPECT_TRUE(summary_of(fixture("real/ffmpeg_cover.m4a")).chapter_marks.empty());
}

// The program over a file and over a pipe: the same block, a second file after
// an empty line, and the status of a listing when one cannot be read.
TEST(Summary, ProgramOverFileAndPipe) {
  // This test runs the built program, so it checks what a user sees, exit status included.
  const std::string file = std::string(BOXWALK_SOURCE_DIR) + "/tests/data/tracks/fragmented.mp4";
  const RunResult direct = run_boxwalk_args({"--summary", file});
  ASSERT_EQ(direct.status, 0);
  // The text summary starts with "file " and the path as given on the command line.
  EXPECT_TRUE(direct.out.starts_with("file " + file + "\n  kind: fragmented stream\n")) << direct.out;
#ifndef _WIN32
  // "-" reads the file from standard input through a shell pipe. The pipe is not built on Windows.
  const RunResult piped = run_command("cat " + quoted(file) + " | " + quoted(BOXWALK_EXE) + " -s -");
  ASSERT_EQ(piped.status, 0);
  // Only the first line may differ: "file -" replaces the path, and the rest must match the direct
  // run byte for byte.
  EXPECT_EQ(piped.out, "file -" + direct.out.substr(direct.out.find('\n')));
#endif
  // The path lies in the scratch folder and is never written, so reading it fails.
  const std::string missing = (scratch_dir() / "missing.mp4").string();
  const RunResult two = run_boxwalk_args({"-s", missing, file});
  EXPECT_EQ(two.status, 1);
  // The health line repeats the error text from stderr, from "read: " to the end of the first
  // line. An empty line then separates it from the second file's block, and the status is 1 though
  // that file was read.
  EXPECT_EQ(two.out, "file " + missing + "\n  health: unreadable: " +
                         two.err.substr(two.err.find("read: "), two.err.find('\n') - two.err.find("read: ")) +
                         "\n\n" + direct.out);
  const RunResult table = run_boxwalk_args({"-s", "--csv", missing, file});
  EXPECT_EQ(table.status, 1);
  // In CSV the unreadable file still gets a row: its quoted path, then "unreadable" as its kind,
  // and empty fields after.
  EXPECT_NE(table.out.find("\r\n" + csv_field(missing) + ",unreadable,,"), std::string::npos) << table.out;
}

TEST(Summary, EditsEncryptionCoverArtChapters) {
  struct Case {
    std::string_view file;
    std::size_t track;
    std::uint64_t edit_delay;
    std::int64_t edit_start;
    std::string_view scheme;
    std::uint64_t covers, chapters;
  };
  // edit_start is in the media's ticks and edit_delay in milliseconds. The second track of
  // edit_list.mp4 starts with an empty edit, so it has a delay and a start of 0.
  const Case cases[] = {
      {"tracks/h264_aac.mp4", 0, 0, 1024, "", 0, 0},
      {"tracks/edit_list.mp4", 0, 0, 1280, "", 0, 0},
      {"tracks/edit_list.mp4", 1, 78, 0, "", 0, 0},  // an empty edit of 78 ms first
      {"tracks/encrypted.mp4", 1, 0, 1024, "cenc", 0, 0},
      {"real/ffmpeg_cover.m4a", 0, 0, 1024, "", 1, 0},
      {"real/ffmpeg_chapters.m4a", 0, 0, 1024, "", 0, 2},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(fixture(std::string(c.file)));
    ASSERT_LT(c.track, s.tracks.size()) << c.file;
    const TrackSummary& t = s.tracks[c.track];
    EXPECT_EQ(t.edit_delay, c.edit_delay) << c.file;
    EXPECT_EQ(t.edit_start, c.edit_start) << c.file;
    EXPECT_EQ(t.scheme, c.scheme) << c.file;
    EXPECT_EQ(s.cover_art, c.covers) << c.file;
    EXPECT_EQ(s.chapters, c.chapters) << c.file;
  }
  const Summary s = summary_of(fixture("tracks/encrypted.mp4"));
  // The key ID prints as hyphen-grouped lower-case hex.
  EXPECT_EQ(s.tracks[0].key_id, "a7e61c37-3e21-9033-c210-91fa607bf3b8");
  EXPECT_EQ(s.tracks[0].codec_string, "avc1.42C00A");  // the original format, not encv
  const Summary cover = summary_of(fixture("real/ffmpeg_cover.m4a"));
  EXPECT_EQ(cover.cover_formats, (std::vector<std::string>{"JPEG 16x8"}));
}

// A movie of one sound track whose first sample entry is `format` with the
// channels and 16.16 rate given, and `config` (a whole box) inside it.
ByteVec sound_movie(std::string_view format, std::uint16_t channels, std::uint16_t rate,
                    const ByteVec& config) {
  const ByteVec tkhd = box("tkhd", cat({u32be(0), u32be(0), u32be(0), u32be(1), u32be(0), u32be(0),
                                        repeat(0, 60), u32be(0), u32be(0)}));
  const ByteVec mdhd = box("mdhd", cat({u32be(0), u32be(0), u32be(0), u32be(48000), u32be(0),
                                        u16be(0x55C4), u16be(0)}));
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("soun"), repeat(0, 12), str("S"),
                                        repeat(0, 1)}));
  // The audio sample entry: six reserved bytes, data reference index 1, eight reserved bytes, the
  // channel count, a sample size of 16, four zero bytes, then the rate in the upper 16 bits of a
  // 16.16 value. A uint16_t rate cannot reach 96000, which is why the FLAC case below must take
  // its rate from the configuration.
  const ByteVec entry = box(format, cat({repeat(0, 6), u16be(1), repeat(0, 8), u16be(channels),
                                         u16be(16), u32be(0), u16be(rate), u16be(0), config}));
  // The stsd holds version and flags, an entry count of 1, then the one entry.
  const ByteVec stsd = box("stsd", cat({u32be(0), u32be(1), entry}));
  return cat({box("ftyp", cat({str("M4A "), u32be(0), str("isom")})),
              box("moov", box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr,
                  box("minf", box("stbl", stsd))}))})))});
}

// An esds of MPEG-4 audio whose AudioSpecificConfig is object type 2 (AAC
// LC) at the rate index and channel configuration given.
ByteVec esds(std::uint8_t rate_index, std::uint8_t configuration) {
  // Tag 0x05 with length 2 holds the 16 bits of the AudioSpecificConfig: 5 bits of object type 2,
  // 4 bits of rate index, 4 bits of channel configuration. With index 3 and configuration 7: 0x10
  // | 1 = 0x11, then 1 << 7 | 7 << 3 = 0xB8.
  const ByteVec specific = {0x05, 0x02, static_cast<std::uint8_t>(0x10 | (rate_index >> 1)),
                            static_cast<std::uint8_t>((rate_index & 1) << 7 | configuration << 3)};
  // Tag 0x04 has length 13 + 4 = 17. Object type 0x40 is what mpeg4_codec_string turns into
  // "mp4a.40". A stream type byte and a three-byte buffer size follow, then the maximum and
  // average bitrates.
  const ByteVec decoder = cat({ByteVec{0x04, static_cast<std::uint8_t>(13 + specific.size()), 0x40, 0x15},
                               repeat(0, 3), u32be(128000), u32be(128000), specific});
  // The ES descriptor's length counts its three bytes of ID and flags, the decoder descriptor, and
  // the three bytes of the trailing tag 0x06.
  const ByteVec es = cat({ByteVec{0x03, static_cast<std::uint8_t>(3 + decoder.size() + 3), 0, 1, 0},
                          decoder, ByteVec{0x06, 0x01, 0x02}});
  // esds is a full box: four zero bytes of version and flags precede the descriptor.
  return box("esds", cat({u32be(0), es}));
}

// An image sequence (handler pict) and its alpha (auxv) are tracks of pictures: its size and frame
// rate are a video's, and its tkhd's duration of all ones is not known.
TEST(Summary, ImageSequenceTrack) {
  for (const std::string_view handler : {"pict", "auxv"}) {
    // In this version-0 tkhd the sixth word is the duration, set to all ones. Width and height are
    // 128 and 96 as 16.16 values.
    const ByteVec tkhd = box("tkhd", cat({u32be(0), u32be(0), u32be(0), u32be(1), u32be(0),
                                          u32be(0xFFFFFFFF), repeat(0, 60), u32be(128 << 16), u32be(96 << 16)}));
    // mdhd gives a timescale of 2 and a duration of 4 ticks, that is 2 seconds.
    const ByteVec mdhd = box("mdhd", cat({u32be(0), u32be(0), u32be(0), u32be(2), u32be(4),
                                          u16be(0x55C4), u16be(0)}));
    const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str(handler), repeat(0, 12), str("P"),
                                          repeat(0, 1)}));
    const ByteVec entry = box("av01", cat({repeat(0, 6), u16be(1), repeat(0, 16), u16be(128), u16be(96),
                                           u32be(0x00480000), u32be(0x00480000), u32be(0), u16be(1),
                                           repeat(0, 32), u16be(24), u16be(0xFFFF)}));
    // One stts run of 2 samples of 2 ticks each: 2 × 2 / 4 = 1 frame a second, and the rate is
    // constant.
    const ByteVec stts = box("stts", cat({u32be(0), u32be(1), u32be(2), u32be(2)}));
    const ByteVec stbl = box("stbl", cat({box("stsd", cat({u32be(0), u32be(1), entry})), stts}));
    const ByteVec file = cat({box("ftyp", cat({str("avis"), u32be(0), str("avis")})),
                              box("moov", box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr,
                                  box("minf", stbl)}))})))});
    const Summary s = summary_of(file, "seq.avif");
    ASSERT_EQ(s.tracks.size(), 1u) << handler;
    EXPECT_TRUE(visual(s.tracks[0]));
    EXPECT_EQ(s.tracks[0].width, 128u);
    const auto rate = frame_rate(s.tracks[0]);
    ASSERT_TRUE(rate);
    EXPECT_TRUE(rate->constant());
    EXPECT_DOUBLE_EQ(rate->average, 1.0);
    // The tkhd's all-ones duration is treated as unknown, so the seconds come from mdhd: 4 / 2 =
    // 2.
    const auto seconds = track_seconds(s.tracks[0], 1000);
    ASSERT_TRUE(seconds);  // the media's two seconds, not 2^32 - 1 ticks
    EXPECT_DOUBLE_EQ(*seconds, 2.0);
    std::string json;
    write_summary_json(json, s);
    EXPECT_NE(json.find("\"width\":128,\"height\":96"), std::string::npos) << handler << json;
  }
}

TEST(Summary, ChannelsAndRateFromConfiguration) {
  // A 96 kHz STREAMINFO: the rate is 20 bits, then 3 bits of channels - 1 and
  // 5 of bits per sample - 1.
  const ByteVec streaminfo = cat({u16be(4096), u16be(4096), repeat(0, 6), ByteVec{0x17, 0x70, 0x02, 0xF0},
                                  repeat(0, 4), repeat(0, 16)});
  // The metadata block header 0x80, 0, 0, 34 marks the last block, of type 0, and its 34 bytes. In
  // STREAMINFO, 17 70 02 F0 put 0x17700 = 96000 in the first 20 bits, 001 (two channels) in the
  // next 3, and 01111 (16 bits) in the next 5.
  const ByteVec dfla = box("dfLa", cat({u32be(0), ByteVec{0x80, 0, 0, 34}, streaminfo}));
  struct Case {
    std::string_view what;
    ByteVec file;
    std::uint64_t channels, sample_rate;
  };
  // Each entry's channel count or rate differs from its configuration's, to show which one wins.
  // Rate index 5 gives 32000 over the entry's 44100. Index 7 is 22050, and an entry of exactly
  // twice that is kept. AMR is one channel whatever its entry says.
  const Case cases[] = {
      {"AAC 7.1 is configuration 7", sound_movie("mp4a", 8, 48000, esds(3, 7)), 8, 48000},
      {"AAC configuration 6 is 5.1", sound_movie("mp4a", 2, 48000, esds(3, 6)), 6, 48000},
      {"AAC configuration 11 is 6.1", sound_movie("mp4a", 2, 48000, esds(3, 11)), 7, 48000},
      {"AAC configuration 13 is 22.2", sound_movie("mp4a", 2, 48000, esds(3, 13)), 24, 48000},
      {"AAC configuration 0 leaves the entry's", sound_movie("mp4a", 2, 48000, esds(3, 0)), 2, 48000},
      {"the configuration's rate wins", sound_movie("mp4a", 2, 44100, esds(5, 1)), 1, 32000},
      {"an entry's twice the core's stands", sound_movie("mp4a", 2, 44100, esds(7, 2)), 2, 44100},
      {"FLAC at 96 kHz", sound_movie("fLaC", 2, 48000, dfla), 2, 96000},
      {"AMR is mono", sound_movie("samr", 2, 8000, {}), 1, 8000},
      {"AMR-WB is mono", sound_movie("sawb", 2, 16000, {}), 1, 16000},
      {"PCM keeps its entry's", sound_movie("sowt", 6, 44100, {}), 6, 44100},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(c.file, "sound.m4a");
    ASSERT_EQ(s.tracks.size(), 1u) << c.what;
    EXPECT_EQ(s.tracks[0].channels, c.channels) << c.what;
    EXPECT_EQ(s.tracks[0].sample_rate, c.sample_rate) << c.what;
  }
}

// A voice memo's moov/udta/date is the recording's date, when it is one whole.
TEST(Summary, VoiceMemoDate) {
  // The lambda builds a file whose moov holds a "date" box, with `text` inside the box named
  // `parent`.
  const auto with_date = [](std::string_view text, std::string_view parent) {
    return cat({box("ftyp", cat({str("M4A "), u32be(0), str("M4A ")})),
                box("moov", box(parent, box("date", str(text))))});
  };
  const Summary memo = summary_of(with_date("2021-01-02T17:42:05Z", "udta"), "memo.m4a");
  ASSERT_EQ(memo.date.stated.size(), 1u);
  EXPECT_EQ(memo.date.stated[0].value, "2021-01-02T17:42:05Z");
  // The offset is 36: a 20-byte ftyp plus the 8-byte headers of moov and udta.
  EXPECT_EQ(memo.date.stated[0].source, (Source{"moov/udta/date", 36}));
  // Not a date, or not in the movie's udta: nothing.
  EXPECT_TRUE(summary_of(with_date("yesterday", "udta"), "memo.m4a").date.empty());
  EXPECT_TRUE(summary_of(with_date("2021-01-02T17:42:05Z", "free"), "memo.m4a").date.empty());
}

// A movie of one video track whose avc1 entry holds `boxes`.
ByteVec video_movie(const ByteVec& boxes) {
  const ByteVec tkhd = box("tkhd", cat({u32be(0), u32be(0), u32be(0), u32be(1), u32be(0), u32be(0),
                                        repeat(0, 60), u32be(64 << 16), u32be(48 << 16)}));
  const ByteVec mdhd = box("mdhd", cat({u32be(0), u32be(0), u32be(0), u32be(30), u32be(0),
                                        u16be(0x55C4), u16be(0)}));
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("vide"), repeat(0, 12), str("V"),
                                        repeat(0, 1)}));
  // The visual sample entry is 64 × 48, and `boxes` follow its fixed fields inside avc1, where a
  // colr is looked for.
  const ByteVec entry = box("avc1", cat({repeat(0, 6), u16be(1), repeat(0, 16), u16be(64), u16be(48),
                                         u32be(0x00480000), u32be(0x00480000), u32be(0), u16be(1),
                                         repeat(0, 32), u16be(24), u16be(0xFFFF), boxes}));
  const ByteVec stsd = box("stsd", cat({u32be(0), u32be(1), entry}));
  return cat({box("ftyp", cat({str("isom"), u32be(0), str("isom")})),
              box("moov", box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr,
                  box("minf", box("stbl", stsd))}))})))});
}

// The colour of a colr by the decoders' names (the --all listing's
// primaries_name, ...); a code they do not name is its number.
TEST(Summary, ColourNames) {
  struct Case {
    std::uint16_t primaries, transfer, matrix;
    std::string_view want_primaries, want_transfer, want_matrix;
  };
  // The last row uses codes with no name, so each prints as its bare number.
  const Case cases[] = {
      {1, 1, 1, "BT.709", "BT.709", "BT.709"},
      {9, 16, 9, "BT.2020, BT.2100", "SMPTE ST 2084, ITU BT.2100 PQ",
       "BT.2020 non-constant luminance, BT.2100 YCbCr"},
      {12, 18, 0, "SMPTE EG 432-1", "BT.2100 HLG, ARIB STD-B67", "Identity matrix"},
      {5, 13, 6, "BT.470 System B, G (historical)", "sRGB or sYCC", "BT.601"},
      {3, 19, 3, "3", "19", "3"},
  };
  for (const Case& c : cases) {
    // An nclx colr holds primaries, transfer and matrix as 16-bit codes, then one byte of flags.
    const ByteVec colr = box("colr", cat({str("nclx"), u16be(c.primaries), u16be(c.transfer),
                                          u16be(c.matrix), ByteVec{0}}));
    const Summary s = summary_of(video_movie(colr));
    ASSERT_EQ(s.tracks.size(), 1u);
    const TrackSummary& t = s.tracks[0];
    ASSERT_TRUE(t.colour) << c.primaries;
    EXPECT_EQ(t.primaries, c.want_primaries);
    EXPECT_EQ(t.transfer, c.want_transfer);
    EXPECT_EQ(t.matrix, c.want_matrix);
  }
  // The first colr that states code points gives the colour: a second one, or
  // an ICC profile after it, does not override it.
  const ByteVec hlg = box("colr", cat({str("nclx"), u16be(9), u16be(18), u16be(9), ByteVec{0}}));
  const ByteVec ten_bit = box("colr", cat({str("nclx"), u16be(9), u16be(14), u16be(9), ByteVec{0}}));
  const ByteVec icc = box("colr", cat({str("rICC"), repeat(0, 7)}));
  // Whether the second colr states other code points or an ICC profile, the first colr's values
  // must remain.
  for (const ByteVec& second : {ten_bit, icc}) {
    const Summary s = summary_of(video_movie(cat({hlg, second})));
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].transfer, "BT.2100 HLG, ARIB STD-B67");
    EXPECT_EQ(s.tracks[0].matrix, "BT.2020 non-constant luminance, BT.2100 YCbCr");
    ASSERT_TRUE(s.tracks[0].colour);
    // Offset 328 is the first colr's, so the source also points at the box that supplied the
    // values.
    EXPECT_EQ(s.tracks[0].colour->offset, 328u);
  }
  // An ICC profile alone states no code points: no colour.
  EXPECT_FALSE(summary_of(video_movie(icc)).tracks[0].colour);
  // The text line: semicolons between the three, as a name may hold a comma.
  std::string text;
  const ByteVec colr = box("colr", cat({str("nclx"), u16be(9), u16be(16), u16be(9), ByteVec{0}}));
  write_summary_text(text, summary_of(video_movie(colr)));
  EXPECT_NE(text.find("  colour: primaries BT.2020, BT.2100; transfer SMPTE ST 2084, ITU BT.2100 PQ; "
                      "matrix BT.2020 non-constant luminance, BT.2100 YCbCr  [moov/trak/mdia/minf/stbl/stsd/colr @ "),
            std::string::npos)
      << text;
}

TEST(Summary, ClockAndNumbers) {
  // The hours are not padded, and minutes and seconds use two digits. 3725.0625 s is 1 h 2 min
  // 5.0625 s, and 62.5 ms prints as .063.
  EXPECT_EQ(clock_text(0.2), "0:00:00.200");
  EXPECT_EQ(clock_text(3725.0625), "1:02:05.063");
  EXPECT_EQ(clock_text(36000), "10:00:00.000");
  EXPECT_EQ(number_text(25.0), "25");
  // number_text drops trailing zeros and prints no more than two decimals here. -0.0001 rounds to
  // "0" with no minus sign.
  EXPECT_EQ(number_text(29.97002997), "29.97");
  EXPECT_EQ(number_text(-0.0001), "0");
}

TEST(Summary, CommandLine) {
  const char* csv_alone[] = {"boxwalk", "--csv", "x.mp4"};
  const char* with_check[] = {"boxwalk", "-s", "--check", "x.mp4"};
  // --csv without a summary option, and -s together with --check, are both refused.
  for (const auto& args : {std::vector<const char*>(std::begin(csv_alone), std::end(csv_alone)),
                           std::vector<const char*>(std::begin(with_check), std::end(with_check))}) {
    // Each char pointer is reinterpreted as the platform's NativeChar pointer for run().
    std::vector<const NativeChar*> argv;
    for (const char* a : args) argv.push_back(reinterpret_cast<const NativeChar*>(a));
    std::ostringstream out, err;
#ifndef _WIN32
    // A refused command line exits with 1, writes nothing to out, and puts a "[boxwalk] ERROR: "
    // line on err.
    EXPECT_EQ(run(static_cast<int>(argv.size()), argv.data(), out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(err.str().starts_with("[boxwalk] ERROR: ")) << err.str();
#endif
  }
#ifndef _WIN32
  // Grouped short options: "-sj" sets both the summary and the JSON flags.
  const NativeChar* grouped[] = {"boxwalk", "-sj", "x.mp4"};
  const CommandLine command = parse_command_line(3, grouped);
  EXPECT_TRUE(command.summary);
  EXPECT_TRUE(command.json);
#endif
}

}  // namespace
}  // namespace boxwalk::test

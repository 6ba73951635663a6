// real_test.cpp: the built program on files written by ffmpeg, AtomicParsley
// and exiftool (tests/data/real and tests/data/tracks, made by the make.sh in
// each), compared byte for
// byte with the reviewed listings beside them: NAME.golden without options,
// NAME.all.golden with --all.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"

namespace boxwalk::test {
namespace {

const std::filesystem::path REAL_DIR = std::filesystem::path(BOXWALK_SOURCE_DIR) / "tests/data/real";
// Tracks, codecs and fragments (made by make.sh there).
const std::filesystem::path TRACKS_DIR =
    std::filesystem::path(BOXWALK_SOURCE_DIR) / "tests/data/tracks";

// Lists `name` (after `options`) from inside the data folder `dir`, so the
// File line shows the bare name.
RunResult run_in_real_dir(const std::vector<std::string>& options, const std::string& name,
                          const std::filesystem::path& dir = REAL_DIR) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::vector<std::string> args = options;
  args.push_back(name);
  RunResult result = run_boxwalk_args(args);
  std::filesystem::current_path(previous);
  return result;
}

// Each way of listing a real file and the suffix of its reviewed listing.
struct ListingKind {
  std::vector<std::string> options;
  const char* golden_suffix;
};
const ListingKind LISTING_KINDS[] = {{{}, ".golden"}, {{"--all"}, ".all.golden"}};

// What each file shows: moov before mdat (faststart) and after it; keys-indexed
// items; ordinary, binary, artwork and free-form items; an Xtra block; keys in
// udta/meta, in a QuickTime-style meta right in moov, and in both, each meta
// with keys of its own; QuickTime text entries; 3GPP assets (ffmpeg's, and
// AtomicParsley's in two languages, UTF-16 and a place); Nero chapters; JPEG and
// PNG artwork, several in one item; typed integers; UTF-16 and multi-valued
// free-form items; XMP in a top-level uuid and in a udta XMP_. With --all,
// every top-level box, each file's tracks down to their sample tables, its keys
// by name and every value decoded.
const std::set<std::string> REAL_FILES = {
    "ffmpeg_faststart.mp4", "ffmpeg_moov_last.mp4",  "atomicparsley.m4a",
    "exiftool_xtra.m4a",    "ffmpeg_keys.mov",       "exiftool_keys.mov",
    "exiftool_over_ffmpeg_keys.mov",                 "ffmpeg_meta.mov",
    "ffmpeg.3gp",           "ffmpeg_chapters.m4a",   "ffmpeg_cover.m4a",
    "exiftool_xmp.mp4",     "exiftool_udta_xmp.mov", "atomicparsley.3gp",
    "atomicparsley_more.m4a", "mutagen.m4a",
    // Image files: items with Exif, XMP, an ICC profile, alpha, a grid, a thumbnail.
    "heifenc.heic", "heifenc_alpha.heic", "avifenc.avif", "avifenc_grid.avif",
    "exiftool.heic", "exiftool.avif",
    // A gain map export's XMP packet, larger than its item boxes, with an
    // editor's history whose events are attributes of rdf:li.
    "exiftool_gain_map.avif"};

// Codecs and their configuration boxes (H.264 with AAC, HEVC with AC-3, AV1
// with Opus, VP9 with FLAC, MPEG-4 Visual with E-AC-3, ALAC in a QuickTime
// version 1 sound description), a timecode track and its first timecode, a
// rotation matrix, edit lists with an empty edit, fragmented files with and
// without a segment index and random access index, DASH segments, an encrypted
// file, and emsg, prft and pssh boxes.
const std::set<std::string> TRACK_FILES = {
    "h264_aac.mp4",    "hevc_ac3.mp4",          "av1_opus.mp4",      "vp9_flac.mp4",
    "mpeg4_eac3.mp4",  "timecode_alac.mov",     "rotated.mp4",       "edit_list.mp4",
    "fragmented.mp4",  "fragmented_sidx.mp4",   "dash_init.m4s",     "dash_segment.m4s",
    "encrypted.mp4",   "stream_boxes.mp4",
    // Raw audio and mov_text subtitles; generated sample entries and boxes
    // (WebVTT, IAMF, mebx, mett, PCM, ID3, ...) and an uncompressed image.
    "raw_audio_text.mov", "entries.mp4", "uncompressed.heic",
    // 10-bit H.264 with pasp, HDR colour and a place, a date and a title in its udta.
    "colour_place.mov"};

// Each folder of real files and the files it holds.
struct RealFolder {
  const std::filesystem::path& dir;
  const std::set<std::string>& files;
};
const RealFolder FOLDERS[] = {{REAL_DIR, REAL_FILES}, {TRACKS_DIR, TRACK_FILES}};

TEST(RealFiles, ListingsMatchGoldenFiles) {
  for (const RealFolder& folder : FOLDERS) {
    for (const std::string& name : folder.files) {
      for (const ListingKind& kind : LISTING_KINDS) {
        const std::string golden_name = name + kind.golden_suffix;
        SCOPED_TRACE(golden_name);
        const std::string golden = read_whole(folder.dir / golden_name);
        ASSERT_FALSE(golden.empty()) << "missing golden file";
        const RunResult r = run_in_real_dir(kind.options, name, folder.dir);
        EXPECT_EQ(r.out, golden);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
      }
    }
  }
}

// A file added by make.sh without both reviewed listings, or left out of the
// tables above, would go untested.
TEST(RealFiles, EveryMediaFileHasBothGoldenFiles) {
  const std::set<std::string> media = {".mp4", ".m4a", ".m4v", ".mov", ".3gp", ".m4s", ".heic", ".avif"};
  for (const RealFolder& folder : FOLDERS) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir)) {
      if (media.count(entry.path().extension().string()) == 0) continue;
      SCOPED_TRACE(entry.path().filename().string());
      EXPECT_EQ(folder.files.count(entry.path().filename().string()), 1u) << "not in its table";
      for (const ListingKind& kind : LISTING_KINDS) {
        EXPECT_TRUE(std::filesystem::exists(entry.path().string() + kind.golden_suffix))
            << kind.golden_suffix;
      }
    }
  }
}

// A packet larger than what its item boxes pay for is listed whole: the last
// values of the gain map and the history event held as attributes of rdf:li.
TEST(RealFiles, AGainMapPacketIsListedWhole) {
  const RunResult r = run_in_real_dir({"--all"}, "exiftool_gain_map.avif");
  EXPECT_EQ(r.out.find("problem="), std::string::npos);
  for (const char* line : {
           "property=hdrgm:Version text=\"1.0\"\n",
           "property=hdrgm:GainMapMax list=Seq item=3 text=\"2.321928\"\n",
           "property=hdrgm:HDRCapacityMax text=\"2.321928\"\n",
           "property=xmpMM:History[1]/stEvt:action text=\"saved\"\n",
           "property=xmpMM:History[1]/stEvt:changed text=\"/metadata\"\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace boxwalk::test

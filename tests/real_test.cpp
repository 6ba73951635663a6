// real_test.cpp: the built program on files written by ffmpeg, AtomicParsley
// and exiftool (tests/data/real, made by make.sh there), compared byte for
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

// Lists `name` (after `options`) from inside the data folder, so the File line
// shows the bare name.
RunResult run_in_real_dir(const std::vector<std::string>& options, const std::string& name) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(REAL_DIR);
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
    "exiftool.heic", "exiftool.avif"};

TEST(RealFiles, ListingsMatchGoldenFiles) {
  for (const std::string& name : REAL_FILES) {
    for (const ListingKind& kind : LISTING_KINDS) {
      const std::string golden_name = name + kind.golden_suffix;
      SCOPED_TRACE(golden_name);
      const std::string golden = read_whole(REAL_DIR / golden_name);
      ASSERT_FALSE(golden.empty()) << "missing golden file";
      const RunResult r = run_in_real_dir(kind.options, name);
      EXPECT_EQ(r.out, golden);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
}

// A file added by make.sh without both reviewed listings, or left out of the
// table above, would go untested.
TEST(RealFiles, EveryMediaFileHasBothGoldenFiles) {
  const std::set<std::string> media = {".mp4", ".m4a", ".m4v", ".mov", ".3gp", ".heic", ".avif"};
  for (const auto& entry : std::filesystem::directory_iterator(REAL_DIR)) {
    if (media.count(entry.path().extension().string()) == 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(REAL_FILES.count(entry.path().filename().string()), 1u) << "not in REAL_FILES";
    for (const ListingKind& kind : LISTING_KINDS) {
      EXPECT_TRUE(std::filesystem::exists(entry.path().string() + kind.golden_suffix))
          << kind.golden_suffix;
    }
  }
}

}  // namespace
}  // namespace boxwalk::test

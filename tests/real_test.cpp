// real_test.cpp: the built program on files written by ffmpeg, AtomicParsley
// and exiftool (tests/data/real, made by make.sh there), compared byte for
// byte with the reviewed listings beside them (NAME.golden).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "run_program.h"

namespace boxwalk::test {
namespace {

const std::filesystem::path REAL_DIR = std::filesystem::path(BOXWALK_SOURCE_DIR) / "tests/data/real";

// Lists `name` from inside the data folder, so the File line shows the bare name.
RunResult run_in_real_dir(const std::string& name) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(REAL_DIR);
  RunResult result = run_boxwalk_args({name});
  std::filesystem::current_path(previous);
  return result;
}

TEST(RealFiles, ListingsMatchGoldenFiles) {
  // What each file shows: moov before mdat (faststart) and after it; keys-indexed
  // items; ordinary, binary, artwork and free-form items; an Xtra block.
  const char* const names[] = {"ffmpeg_faststart.mp4", "ffmpeg_moov_last.mp4",
                               "atomicparsley.m4a", "exiftool_xtra.m4a"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string golden = read_whole(REAL_DIR / (std::string(name) + ".golden"));
    ASSERT_FALSE(golden.empty()) << "missing golden file";
    const RunResult r = run_in_real_dir(name);
    EXPECT_EQ(r.out, golden);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A file added by make.sh without a reviewed listing would go untested.
TEST(RealFiles, EveryMediaFileHasAGoldenFile) {
  const std::set<std::string> media = {".mp4", ".m4a", ".m4v", ".mov"};
  for (const auto& entry : std::filesystem::directory_iterator(REAL_DIR)) {
    if (media.count(entry.path().extension().string()) == 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(std::filesystem::exists(entry.path().string() + ".golden"));
  }
}

}  // namespace
}  // namespace boxwalk::test

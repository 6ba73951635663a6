// box_test.cpp: the bounds-checked readers.
#include "bytes/box.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// Positions near this value make pos plus the read width wrap.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// A read needs four bytes from pos. In a 5-byte span, pos 2 would need bytes up to 6, so it gives
// nullopt.
TEST(ReadU32Be, BoundsTable) {
  struct Row {
    const char* name;
    ByteVec bytes;
    std::uint64_t pos;
    std::optional<std::uint32_t> want;
  };
  const Row rows[] = {
      {"whole span", {0x00, 0x00, 0x01, 0x02}, 0, 0x0102},
      {"most significant first", {0x12, 0x34, 0x56, 0x78}, 0, 0x12345678},
      {"last four bytes", {0xAA, 0x12, 0x34, 0x56, 0x78}, 1, 0x12345678},
      {"one byte short", {0x12, 0x34, 0x56}, 0, std::nullopt},
      {"pos at length - 3", {1, 2, 3, 4, 5}, 2, std::nullopt},
      {"pos past end", {0x12}, 9, std::nullopt},
      {"pos near 2^64", {0x12, 0x34, 0x56, 0x78}, MAX - 1, std::nullopt},
      {"empty span", {}, 0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_u32_be(row.bytes, row.pos), row.want);
  }
}

// Of nine bytes, pos 1 ends exactly at the last byte, while pos 2 would need a tenth. MAX - 3 plus
// 8 would wrap.
TEST(ReadU64Be, BoundsTable) {
  const ByteVec bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  EXPECT_EQ(read_u64_be(bytes, 0), 0x0102030405060708u);
  EXPECT_EQ(read_u64_be(bytes, 1), 0x0203040506070809u);
  EXPECT_EQ(read_u64_be(bytes, 2), std::nullopt);
  EXPECT_EQ(read_u64_be(bytes, MAX - 3), std::nullopt);
  EXPECT_EQ(read_u64_be(repeat(0xFF, 8), 0), MAX);
}

// Sums that would pass 2^64 - 1 stay at MAX instead of wrapping to a small value.
TEST(AddSaturating, StopsAtTheTop) {
  EXPECT_EQ(add_saturating(1, 2), 3u);
  EXPECT_EQ(add_saturating(MAX - 1, 1), MAX);
  EXPECT_EQ(add_saturating(MAX - 1, 2), MAX);
  EXPECT_EQ(add_saturating(MAX, MAX), MAX);
}

}  // namespace
}  // namespace boxwalk::test

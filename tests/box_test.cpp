// box_test.cpp: the bounds-checked readers and the box header reader.
#include "box.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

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

TEST(ReadU64Be, BoundsTable) {
  const ByteVec bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  EXPECT_EQ(read_u64_be(bytes, 0), 0x0102030405060708u);
  EXPECT_EQ(read_u64_be(bytes, 1), 0x0203040506070809u);
  EXPECT_EQ(read_u64_be(bytes, 2), std::nullopt);
  EXPECT_EQ(read_u64_be(bytes, MAX - 3), std::nullopt);
  EXPECT_EQ(read_u64_be(repeat(0xFF, 8), 0), MAX);
}

TEST(ReadBoxHeader, SizeResolution) {
  struct Row {
    const char* name;
    ByteVec bytes;
    std::uint64_t pos;
    std::optional<BoxHeader> want;
  };
  const Row rows[] = {
      {"size field 0 reaches the end of the span", cat({repeat(0, 100), u32be(0), repeat(0, 896)}),
       100, BoxHeader{.size = 900, .header_length = 8}},
      {"size field 1, wide size 16", wide_box_with_size(16, "free", {}), 0,
       BoxHeader{.size = 16, .header_length = 16}},
      {"size field 1, wide size 0 delivered as is", wide_box_with_size(0, "free", {}), 0,
       BoxHeader{.size = 0, .header_length = 16}},
      {"size field 7", box_with_size(7, "free", {}), 0, BoxHeader{.size = 7, .header_length = 8}},
      {"size field all ones", box_with_size(0xFFFFFFFF, "mdat", {}), 0,
       BoxHeader{.size = 4294967295u, .header_length = 8}},
      {"wide size all ones", wide_box_with_size(MAX, "mdat", {}), 0,
       BoxHeader{.size = MAX, .header_length = 16}},
      {"ordinary size past the span", box_with_size(1000, "moov", {}), 0,
       BoxHeader{.size = 1000, .header_length = 8}},
      {"only the size field fits", u32be(24), 0, BoxHeader{.size = 24, .header_length = 8}},
      {"size field cut", {0, 0, 0}, 0, std::nullopt},
      {"size field 1 at length - 12: wide field outside",
       cat({repeat(0, 4), u32be(1), fourcc("free"), u32be(0)}), 4, std::nullopt},
      {"pos near 2^64", box("free", {}), MAX - 2, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_box_header(row.bytes, row.pos), row.want);
  }
}

TEST(BoxTypeBytes, PrintableText) {
  struct Row {
    ByteVec type;
    const char* want;
  };
  const Row rows[] = {
      {{0x6D, 0x6F, 0x6F, 0x76}, "moov"}, {{0x00, 0x00, 0x00, 0x00}, "????"},
      {{0xA9, 0x6E, 0x61, 0x6D}, "@nam"}, {{0x4D, 0x6F, 0x4F, 0x56}, "MoOV"},
      {{0x20, 0x20, 0x20, 0x20}, "    "}, {{0x1F, 0x7F, 0x80, 0xFF}, "????"},
      {{0x7E, 0xA8, 0xAA, 0x40}, "~??@"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(box_type_bytes(cat({u32be(8), row.type}), 0), row.want);
  }
  EXPECT_EQ(box_type_bytes(cat({u32be(8), str("moo")}), 0), std::nullopt);
  EXPECT_EQ(box_type_bytes(box("moov", {}), MAX - 4), std::nullopt);
}

TEST(AddSaturating, StopsAtTheTop) {
  EXPECT_EQ(add_saturating(1, 2), 3u);
  EXPECT_EQ(add_saturating(MAX - 1, 1), MAX);
  EXPECT_EQ(add_saturating(MAX - 1, 2), MAX);
  EXPECT_EQ(add_saturating(MAX, MAX), MAX);
}

}  // namespace
}  // namespace boxwalk::test

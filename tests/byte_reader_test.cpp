// byte_reader_test.cpp: the cursor decoders read a payload through: values in
// order, the exact end, and a failure that sticks once a read passes the end.
#include "bytes/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

Bytes bytes_of(const ByteVec& v) { return Bytes(v.data(), v.size()); }

TEST(ByteReader, ReadsEachWidthBigEndianInOrder) {
  const ByteVec b = cat({ByteVec{0x81}, u16be(0x8283), ByteVec{0x84, 0x85, 0x86}, u32be(0x8788898A),
                         u64be(0x8B8C8D8E8F909192), str("hvcC"), u32be(0x00018000)});
  ByteReader r(bytes_of(b));
  EXPECT_EQ(r.u8(), 0x81u);
  EXPECT_EQ(r.u16(), 0x8283u);
  EXPECT_EQ(r.u24(), 0x848586u);
  EXPECT_EQ(r.u32(), 0x8788898Au);
  EXPECT_EQ(r.u64(), 0x8B8C8D8E8F909192u);
  EXPECT_EQ(r.fourcc(), (FourCC{'h', 'v', 'c', 'C'}));
  EXPECT_EQ(r.fixed16_16(), 0x00018000u);
  EXPECT_FALSE(r.ran_out());
  EXPECT_EQ(r.position(), b.size());
  EXPECT_EQ(r.left(), 0u);
}

TEST(ByteReader, NarrowOrWideByVersion) {
  const ByteVec b = cat({u32be(0xFFFFFFFF), u64be(0x100000000)});
  ByteReader r(bytes_of(b));
  EXPECT_EQ(r.u32_or_u64(false), 0xFFFFFFFFu);
  EXPECT_EQ(r.u32_or_u64(true), 0x100000000u);
  EXPECT_FALSE(r.ran_out());
  EXPECT_EQ(r.u32_or_u64(false), 0u);
  EXPECT_TRUE(r.ran_out());
}

TEST(ByteReader, WidthsTheFileStates) {
  const ByteVec b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
  ByteReader r(bytes_of(b));
  EXPECT_EQ(r.uint(0), 0u);
  EXPECT_EQ(r.uint(3), 0x010203u);
  EXPECT_EQ(r.uint(8), 0x0405060708090A0Bu);
  EXPECT_EQ(r.position(), 11u);
  EXPECT_FALSE(r.ran_out());
  ByteReader wider(bytes_of(b));
  EXPECT_EQ(wider.uint(9), 0u);  // no field is wider than 64 bits
  EXPECT_TRUE(wider.ran_out());
}

TEST(ByteReader, SignedValuesAndTheFullSixtyFourBits) {
  const ByteVec b = cat({u16be(0xFFFE), u32be(0x80000000), u64be(std::numeric_limits<std::uint64_t>::max()),
                         u64be(0x8000000000000001)});
  ByteReader r(bytes_of(b));
  EXPECT_EQ(r.i16(), -2);
  EXPECT_EQ(r.i32(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(r.u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.i64(), std::numeric_limits<std::int64_t>::min() + 1);
  EXPECT_FALSE(r.ran_out());
}

TEST(ByteReader, ExactEndAndOneBytePast) {
  // Each read ends exactly at the end (no failure), or one byte past it (failure,
  // zero); the wider reads fail whole rather than yield their leading bytes.
  struct Case {
    const char* name;
    std::size_t size;   // bytes in the span
    unsigned width;     // of the one read
    bool fits;
  };
  const Case cases[] = {
      {"u8 at the end", 1, 1, true},   {"u8 of nothing", 0, 1, false},
      {"u16 exactly", 2, 2, true},     {"u16 one short", 1, 2, false},
      {"u24 exactly", 3, 3, true},     {"u24 one short", 2, 3, false},
      {"u32 exactly", 4, 4, true},     {"u32 one short", 3, 4, false},
      {"u64 exactly", 8, 8, true},     {"u64 one short", 7, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec b = repeat(0xFF, c.size);
    ByteReader r(bytes_of(b));
    std::uint64_t value = 0;
    switch (c.width) {
      case 1: value = r.u8(); break;
      case 2: value = r.u16(); break;
      case 3: value = r.u24(); break;
      case 4: value = r.u32(); break;
      default: value = r.u64(); break;
    }
    EXPECT_EQ(r.ran_out(), !c.fits);
    EXPECT_EQ(value, c.fits ? (c.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * c.width)) - 1) : 0u);
    EXPECT_EQ(r.left(), 0u);
  }
}

TEST(ByteReader, FailureSticks) {
  const ByteVec b = cat({u16be(0x0102), u32be(0x03040506)});
  ByteReader r(bytes_of(b));
  EXPECT_EQ(r.u16(), 0x0102u);
  EXPECT_EQ(r.u64(), 0u);  // 4 bytes left: fails
  EXPECT_TRUE(r.ran_out());
  // What was left is not read after the failure, and the failure stays.
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_TRUE(r.bytes(0).empty());
  EXPECT_TRUE(r.rest().empty());
  EXPECT_EQ(r.fourcc(), FourCC{});
  EXPECT_FALSE(r.has(0));
  EXPECT_TRUE(r.ran_out());
}

TEST(ByteReader, SkipAndSeek) {
  const ByteVec b = {1, 2, 3, 4, 5};
  {
    ByteReader r(bytes_of(b));
    r.skip(4);
    EXPECT_EQ(r.u8(), 5u);
    EXPECT_FALSE(r.ran_out());
  }
  {
    ByteReader r(bytes_of(b));
    r.skip(5);  // to the end exactly
    EXPECT_FALSE(r.ran_out());
    EXPECT_FALSE(r.has(1));
    EXPECT_TRUE(r.has(0));
  }
  {
    ByteReader r(bytes_of(b));
    r.skip(6);  // past the end
    EXPECT_TRUE(r.ran_out());
  }
  {
    ByteReader r(bytes_of(b));
    r.skip(2);
    r.skip(std::numeric_limits<std::uint64_t>::max());  // must not wrap back into the span
    EXPECT_TRUE(r.ran_out());
    EXPECT_EQ(r.u8(), 0u);
  }
  {
    ByteReader r(bytes_of(b));
    r.seek(3);
    EXPECT_EQ(r.u16(), 0x0405u);
    r.seek(1);
    EXPECT_EQ(r.u8(), 2u);
    r.seek(6);
    EXPECT_TRUE(r.ran_out());
  }
}

TEST(ByteReader, BytesAndRest) {
  const ByteVec b = {1, 2, 3, 4, 5};
  ByteReader r(bytes_of(b));
  const Bytes two = r.bytes(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], 1u);
  EXPECT_EQ(two[1], 2u);
  EXPECT_EQ(r.position(), 2u);
  const Bytes rest = r.rest();
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0], 3u);
  EXPECT_EQ(r.left(), 0u);
  EXPECT_FALSE(r.ran_out());
  EXPECT_TRUE(r.bytes(1).empty());
  EXPECT_TRUE(r.ran_out());
}

}  // namespace
}  // namespace boxwalk::test

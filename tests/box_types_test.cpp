// box_types_test.cpp: the type text of a line (and of four bytes of a payload), and
// the table's role for a type in its place.
#include "walk/box_types.h"

#include <gtest/gtest.h>

#include "decoders/decoded_box.h"
#include "decoder_rows.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

TEST(TypeText, PrintableText) {
  struct Row {
    FourCC type;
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
    EXPECT_EQ(type_text(row.type), row.want);
  }
}

// The four bytes at a position of a payload show as a type does; bytes past
// its end as '?'.
TEST(FourCCText, AsTheTypeTextWithBytesPastTheEndUnknown) {
  const ByteVec payload{0x00, 0x61, 0x76, 0x63, 0x31, 0xA9, 0x7F};
  const struct {
    std::uint64_t pos;
    const char* want;
  } cases[] = {{1, "avc1"}, {0, "?avc"}, {3, "c1@?"}, {4, "1@??"}, {6, "????"}, {7, "????"},
               {UINT64_MAX, "????"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(fourcc_text(payload, c.pos), c.want);
  }
}

TEST(FourCCLiteral, IsTheFourBytes) {
  static_assert("moov"_4cc == FourCC{0x6D, 0x6F, 0x6F, 0x76});
  static_assert("\xA9" "day"_4cc == FourCC{0xA9, 0x64, 0x61, 0x79});
  EXPECT_EQ("----"_4cc, four("----"));
}

TEST(BoxType, RoleInItsPlace) {
  struct Row {
    const char* type;
    const char* parent;  // "" at the top level
    Role role;
    Decoder decoder;
    bool all_only;
  };
  const Row rows[] = {
      {"moov", "", Role::container, decoder::none, false},
      {"udta", "moov", Role::container, decoder::none, false},
      {"meta", "udta", Role::meta, decoder::none, false},
      {"ilst", "meta", Role::item_list, decoder::none, false},
      {"dinf", "minf", Role::container, decoder::none, true},
      {"keys", "meta", Role::keys, decoder::none, true},
      {"Xtra", "udta", Role::xtra, decoder::none, false},
      {"free", "udta", Role::line_only, decoder::none, true},
      {"mdat", "", Role::leaf, decoder::none, false},
      {"mvhd", "moov", Role::decoded, decoder::movie_header, false},
      {"mvhd", "udta", Role::decoded, decoder::movie_header, false},
      {"stsz", "stbl", Role::decoded, decoder::sample_table, false},
      {"stsd", "stbl", Role::decoded, decoder::sample_entries, false},
      {"chpl", "udta", Role::decoded, decoder::chapters, false},
      {"chpl", "moov", Role::leaf, decoder::none, false},
      {"\xA9nam", "udta", Role::decoded, decoder::quicktime_text, false},
      {"\xA9nam", "ilst", Role::leaf, decoder::none, false},
      {"titl", "udta", Role::decoded, decoder::asset, false},
      {"titl", "", Role::leaf, decoder::none, false},
      {"XMP_", "udta", Role::decoded, decoder::xmp, false},
      {"abcd", "udta", Role::leaf, decoder::none, false},
      // Tracks and fragments: containers with --all only, rows that hold in
      // one parent, and children decoded by their parent.
      {"moof", "", Role::container, decoder::none, true},
      {"traf", "moof", Role::container, decoder::none, true},
      {"tmcd", "gmhd", Role::container, decoder::none, true},
      {"tmcd", "minf", Role::leaf, decoder::none, false},  // a container only in a gmhd
      {"chap", "tref", Role::decoded, decoder::track_reference, false},
      {"moov", "tref", Role::decoded, decoder::track_reference, false},  // any type in a tref
      {"url ", "dref", Role::decoded, decoder::data_entry, false},
      {"url ", "dinf", Role::leaf, decoder::none, false},
      {"elst", "edts", Role::decoded, decoder::edit_list, false},
      {"avcC", "stsd", Role::decoded, decoder::avc_config, false},
      {"avcC", "ipco", Role::decoded, decoder::avc_config, false},  // an item property reads the same
      {"sidx", "", Role::decoded, decoder::sidx, false},
      {"pssh", "moov", Role::decoded, decoder::pssh, false},
      // A type with a row for each of two parents, and none elsewhere.
      {"text", "gmhd", Role::decoded, decoder::text_media_info, false},
      {"text", "ipco", Role::decoded, decoder::text_media_info, false},
      {"text", "minf", Role::leaf, decoder::none, false},
      // The properties only images have: in an ipco alone.
      {"ispe", "ipco", Role::decoded, decoder::image_size, false},
      {"ispe", "stsd", Role::leaf, decoder::none, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " in " + row.parent);
    const FourCC parent = *row.parent == 0 ? FourCC{} : four(row.parent);
    const BoxType got = box_type(four(row.type), parent);
    EXPECT_EQ(got.role, row.role);
    EXPECT_EQ(got.decoder, row.decoder);
    EXPECT_EQ(got.all_only, row.all_only);
  }
}

// What the top level does with a box that is not a container.
TEST(BoxType, TopLevelLines) {
  for (const char* type : {"mdat", "free", "skip", "wide"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(box_type(four(type), {}).top_line_only);
  }
  EXPECT_TRUE(box_type("ftyp"_4cc, {}).top_decoded);
  EXPECT_TRUE(box_type("uuid"_4cc, {}).top_decoded);
  EXPECT_EQ(box_type("uuid"_4cc, {}).reads, 16u);
  EXPECT_FALSE(box_type("mvhd"_4cc, {}).top_decoded);
  EXPECT_FALSE(box_type("abcd"_4cc, {}).top_line_only);
  EXPECT_TRUE(box_type("moof"_4cc, FourCC{}).top_opened);
  EXPECT_TRUE(box_type("mfra"_4cc, FourCC{}).top_opened);
  EXPECT_FALSE(box_type("traf"_4cc, FourCC{}).top_opened);
  EXPECT_TRUE(box_type("styp"_4cc, FourCC{}).top_decoded);
}

// The types that stand at the top level of real files (one cut there means the
// file lost its end), whatever their role.
TEST(BoxType, StandsAtTheTopLevel) {
  for (const char* type : {"ftyp", "moov", "mdat", "moof", "mfra", "meta", "free", "skip", "wide", "uuid",
                           "sidx", "styp", "pdin", "udta"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(box_type(four(type), {}).top_level);
  }
  for (const char* type : {"trak", "mvhd", "emsg", "prft", "pssh", "abcd"}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(box_type(four(type), {}).top_level);
  }
}

// What each box of a meta that holds items is to its listing, in the box that
// holds it, and nothing elsewhere.
TEST(BoxType, ItemBoxesInTheirParents) {
  struct Row {
    const char* type;
    const char* parent;
    ItemBox item_box;
    bool names_items;
  };
  const Row rows[] = {
      {"pitm", "meta", ItemBox::primary, true},
      {"iinf", "meta", ItemBox::infos, true},
      {"iloc", "meta", ItemBox::locations, true},
      {"iref", "meta", ItemBox::references, false},
      {"grpl", "meta", ItemBox::groups, false},
      {"idat", "meta", ItemBox::data, false},
      {"iprp", "meta", ItemBox::properties, false},
      {"infe", "iinf", ItemBox::info_entry, false},
      {"ipco", "iprp", ItemBox::property_container, false},
      {"ipma", "iprp", ItemBox::associations, false},
      {"ipco", "meta", ItemBox::none, false},
      {"infe", "meta", ItemBox::none, false},
      {"pitm", "udta", ItemBox::none, false},
      {"abcd", "meta", ItemBox::none, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " in " + row.parent);
    const BoxType got = box_type(four(row.type), four(row.parent));
    EXPECT_EQ(got.item_box, row.item_box);
    EXPECT_EQ(names_items(got.item_box), row.names_items);
    EXPECT_EQ(got.role, Role::leaf);  // the walker shows them as leaves where it meets them
  }
}

// An item property is read by the row its type has in an ipco: the boxes a
// sample entry holds and the types only images have; no other decoded box.
TEST(BoxType, ItemPropertiesInAnIpco) {
  for (const char* type : {"hvcC", "av1C", "colr", "pasp", "clap", "text", "ispe", "irot", "auxC", "a1lx"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(box_type(four(type), "ipco"_4cc).property);
  }
  for (const char* type : {"mvhd", "tkhd", "stsz", "trun", "pssh", "abcd"}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(box_type(four(type), "ipco"_4cc).property);
  }
  // The facts an item's line states: its size, its rotation, its auxiliary kind.
  for (const char* type : {"ispe", "irot", "auxC"}) EXPECT_TRUE(box_type(four(type), "ipco"_4cc).item_fact) << type;
  for (const char* type : {"pixi", "imir", "colr"}) EXPECT_FALSE(box_type(four(type), "ipco"_4cc).item_fact) << type;
}

}  // namespace
}  // namespace boxwalk::test

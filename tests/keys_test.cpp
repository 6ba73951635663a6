// keys_test.cpp: the --all listing: keys entries, item lists named by their
// keys, and the containers of moov opened.
#include <gtest/gtest.h>

#include <sstream>

#include "listing/walker.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// A keys entry has a box's layout: size, namespace, name.
ByteVec key(std::string_view name, std::string_view ns = "mdta") { return box(ns, str(name)); }

ByteVec keys(std::uint32_t count, const ByteVec& entries) {
  return box("keys", cat({u32be(0), u32be(count), entries}));
}

// An item whose type bytes are the key index `index`, with a text value.
ByteVec keyed_item(std::uint32_t index, std::string_view value) {
  return cat({u32be(static_cast<std::uint32_t>(8 + 16 + value.size())), u32be(index),
              data(1, str(value))});
}

std::string walk(const ByteVec& file, Mode mode = Mode::all) {
  return children_text(file, 0, file.size(), 0, mode);
}

TEST(Keys, Entries) {
  struct Row {
    const char* name;
    ByteVec file;
    std::string want;
  };
  const ByteVec two = cat({key("com.apple.quicktime.make"), key("x", "udta")});
  const Row rows[] = {
      {"two entries", keys(2, two),
       "keys (size=57, @ 0)\n  [1] mdta \"com.apple.quicktime.make\" \"Make\"\n  [2] udta \"x\"\n"},
      {"a count larger than the entries lists those that fit", keys(3, two),
       "keys (size=57, @ 0)\n  [1] mdta \"com.apple.quicktime.make\" \"Make\"\n  [2] udta \"x\"\n"},
      {"the count bounds the list", keys(1, two), "keys (size=57, @ 0)\n  [1] mdta \"com.apple.quicktime.make\" \"Make\"\n"},
      {"count 0", keys(0, two), "keys (size=57, @ 0)\n"},
      {"no room for the count", box("keys", repeat(0xFF, 7)), "keys (size=15, @ 0)\n"},
      {"a tail of 7 bytes after the last entry", keys(2, cat({key("a"), repeat(0, 7)})),
       "keys (size=32, @ 0)\n  [1] mdta \"a\"\n"},
      {"an entry below 8 bytes, at its offset in the payload",
       keys(2, cat({key("a"), box_with_size(7, "mdta", {})})),
       "keys (size=33, @ 0)\n  [1] mdta \"a\"\n  [malformed keys entry @ 17, size=7]\n"},
      {"an entry one byte past the box", keys(1, box_with_size(10, "mdta", str("a"))),
       "keys (size=25, @ 0)\n  [malformed keys entry @ 8, size=10]\n"},
      {"an entry ending exactly at the box end, with an empty name", keys(1, key("")),
       "keys (size=24, @ 0)\n  [1] mdta \"\"\n"},
      {"namespace as a type text, name as lossy UTF-8", keys(1, key("a\xFF" "b", "\xA9\x01xy")),
       "keys (size=27, @ 0)\n  [1] @?xy \"a\xEF\xBF\xBD" "b\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk(row.file), row.want);
  }
  // Without --all, keys is a leaf like any other box.
  EXPECT_EQ(walk(keys(2, {}), Mode::plain), "keys (size=16) hex: 00 00 00 00 00 00 00 02\n");
}

TEST(Keys, NameItemsOfTheirMeta) {
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("mdta"), repeat(0, 12)}));
  const ByteVec key_box = keys(2, cat({key("com.apple.quicktime.make"), key("model")}));
  const ByteVec items = box("ilst", cat({
      keyed_item(1, "Apple"), keyed_item(2, "X"), keyed_item(3, "out of range"), keyed_item(0, "zero"),
      box("----", cat({mean("com.apple.iTunes"), name("MOOD"), data(1, str("calm"))})),
  }));
  // The item lines of `items` when the ilst starts at `at`.
  const auto named = [](std::uint64_t at) {
    const auto p = [&](std::uint64_t from) { return ", @ " + std::to_string(at + from) + ")"; };
    return "  ilst (size=198" + p(0) + "\n"
           "    \"com.apple.quicktime.make\" (size=29" + p(8) + " \"Make\" type=1 text=\"Apple\"\n"
           "    \"model\" (size=25" + p(37) + " type=1 text=\"X\"\n"
           "    ???? (size=36" + p(62) + " type=1 text=\"out of range\"\n"
           "    ???? (size=28" + p(98) + " type=1 text=\"zero\"\n"
           "    ---- (size=72" + p(126) + " \"MOOD\" mean=\"com.apple.iTunes\" name=\"MOOD\" type=1 text=\"calm\"\n";
  };
  const auto key_lines = [](std::uint64_t at) {
    return "  keys (size=61, @ " + std::to_string(at) +
           ")\n    [1] mdta \"com.apple.quicktime.make\" \"Make\"\n    [2] mdta \"model\"\n";
  };

  // QuickTime-style meta, keys before the item list.
  EXPECT_EQ(walk(box("meta", cat({hdlr, key_box, items}))),
            "meta (size=299, @ 0)\n  hdlr (size=32, @ 8) handler=\"mdta\" name=\"\"\n" +
                key_lines(40) + named(101));
  // A full meta, keys after the item list.
  EXPECT_EQ(walk(meta(cat({items, key_box}))),
            "meta (size=271, @ 0) (skip 4 byte vfh)\n" + named(12) + key_lines(210));
  // Without --all the items keep their type texts.
  EXPECT_EQ(walk(meta(cat({items, key_box})), Mode::plain).substr(0, 79),
            "meta (size=271 (skip 4 byte vfh))\n  ilst (size=198)\n    ???? (size=29) type=1 \"");
}

TEST(Keys, WhichKeysNameAnItemList) {
  const ByteVec items = box("ilst", keyed_item(1, "v"));
  // Only the keys of the meta that holds the item list, and the first of them.
  EXPECT_EQ(walk(box("udta", cat({keys(1, key("k")), items}))),
            "udta (size=66, @ 0)\n  keys (size=25, @ 8)\n    [1] mdta \"k\"\n  ilst (size=33, @ 33)\n"
            "    ???? (size=25, @ 41) type=1 text=\"v\"\n");
  EXPECT_EQ(walk(meta(cat({keys(1, key("first")), keys(1, key("second")), items}))),
            "meta (size=104, @ 0) (skip 4 byte vfh)\n  keys (size=29, @ 12)\n    [1] mdta \"first\"\n"
            "  keys (size=30, @ 41)\n    [1] mdta \"second\"\n  ilst (size=33, @ 71)\n"
            "    \"first\" (size=25, @ 79) type=1 text=\"v\"\n");
  // A keys box behind a malformed box is never reached, so it names nothing.
  EXPECT_EQ(walk(meta(cat({items, box_with_size(3, "bad!", {}), keys(1, key("k"))}))),
            "meta (size=78, @ 0) (skip 4 byte vfh)\n  ilst (size=33, @ 12)\n"
            "    ???? (size=25, @ 20) type=1 text=\"v\"\n  [malformed @ 45, size=3]\n");
  // A cut that would split a character backs off to its start.
  const std::string cut = std::string(78, 'k') + "\xE2\x98\x95";
  EXPECT_EQ(walk(meta(cat({keys(1, key(cut)), box("ilst", keyed_item(1, "a"))}))),
            "meta (size=150, @ 0) (skip 4 byte vfh)\n  keys (size=105, @ 12)\n    [1] mdta \"" +
                cut + "\"\n  ilst (size=33, @ 117)\n    \"" + std::string(78, 'k') +
                "\"... (size=25, @ 125) type=1 text=\"a\"\n");
  // A long key name is cut in item lines like a preview, and listed whole under keys.
  const std::string eighty(80, 'k');
  EXPECT_EQ(walk(meta(cat({keys(2, cat({key(eighty), key(eighty + "+")})),
                           box("ilst", cat({keyed_item(1, "a"), keyed_item(2, "b")}))}))),
            "meta (size=263, @ 0) (skip 4 byte vfh)\n  keys (size=193, @ 12)\n    [1] mdta \"" +
                eighty + "\"\n    [2] mdta \"" + eighty + "+\"\n  ilst (size=58, @ 205)\n    \"" +
                eighty + "\" (size=25, @ 213) type=1 text=\"a\"\n    \"" + eighty +
                "\"... (size=25, @ 238) type=1 text=\"b\"\n");
}

// Where an item line cuts a key name of 82 bytes: 80 bytes, less the part of a
// character the cut would split. A character continues for at most three bytes,
// so the cut backs off at most three.
TEST(Keys, CutBacksOffToTheStartOfACharacter) {
  const std::string k76(76, 'k'), k77(77, 'k');
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    std::string key_name;
    std::string listed;  // the name as the keys line shows it
    std::string label;   // as the item line shows it
  };
  const Row rows[] = {
      {"a four-byte character across the cut: three back", k77 + "\xF0\x9F\x98\x80" + "z",
       k77 + "\xF0\x9F\x98\x80" + "z", "\"" + k77 + "\"..."},
      {"a run of six continuation bytes across the cut: three back, no more",
       k76 + std::string(6, '\x80'), k76 + fffd + fffd + fffd + fffd + fffd + fffd,
       "\"" + k76 + fffd + "\"..."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.key_name.size(), 82u);
    EXPECT_EQ(walk(meta(cat({keys(1, key(row.key_name)), box("ilst", keyed_item(1, "a"))}))),
              "meta (size=151, @ 0) (skip 4 byte vfh)\n  keys (size=106, @ 12)\n    [1] mdta \"" +
                  row.listed + "\"\n  ilst (size=33, @ 118)\n    " + row.label +
                  " (size=25, @ 126) type=1 text=\"a\"\n");
  }
}

// The costliest 8 bytes with --all: an empty item at depth 65 named by a key
// whose name is cut at 80 bytes, each of them invalid UTF-8 (3 bytes out), with
// its offset. (The offsets here are short; the fuzz bound allows 20 digits.)
TEST(Keys, CostliestEightBytes) {
  const ByteVec file = meta(cat({keys(1, key(std::string(81, '\xFF'))),
                                 box("ilst", cat({u32be(8), u32be(1), u32be(8), u32be(1)}))}));
  const std::string listing = children_text(file, 0, file.size(), 63, Mode::all);
  std::string fffd;
  for (int i = 0; i < 80; ++i) fffd += "\xEF\xBF\xBD";
  const auto item = [&](int at) {
    return std::string(130, ' ') + "\"" + fffd + "\"... (size=8, @ " + std::to_string(at) +
           ") (no data)\n";
  };
  EXPECT_EQ(item(125).size(), 395u + std::string(", @ 125").size());
  const std::string last_two = item(125) + item(133);
  ASSERT_GE(listing.size(), last_two.size());
  EXPECT_EQ(listing.substr(listing.size() - last_two.size()), last_two);
}

std::string top_level(const ByteVec& file, Mode mode) { return listing_text(file, mode); }

TEST(Keys, AllOpensTheContainersOfMoov) {
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("mdta")}));
  const ByteVec moov = box("moov", cat({
      box("mvhd", repeat(0, 4)),                                                      // @8
      box("meta", cat({hdlr, keys(1, key("com.apple.quicktime.model")),
                       box("ilst", keyed_item(1, "Pixel"))})),                        // @20
      box("trak", box("mdia", box("minf", box("stbl", box("stsd", {1, 2}))))),       // @134
      meta(box("free", {})),                                                          // @176
      box_with_size(4, "edts", {}),                                                   // @196
      box("udta", box("name", str("n"))),                                             // @204
  }));
  EXPECT_EQ(top_level(moov, Mode::all),
            "moov (size=221, @ 0)\n"
            "  mvhd (size=12, @ 8) \"\"\n"
            "  meta (size=114, @ 20)\n"
            "    hdlr (size=20, @ 28) \"" + std::string(8, '\0') + "mdta\"\n"
            "    keys (size=49, @ 48)\n"
            "      [1] mdta \"com.apple.quicktime.model\" \"Model\"\n"
            "    ilst (size=37, @ 97)\n"
            "      \"com.apple.quicktime.model\" (size=29, @ 105) \"Model\" type=1 text=\"Pixel\"\n"
            "  trak (size=42, @ 134)\n"
            "    mdia (size=34, @ 142)\n"
            "      minf (size=26, @ 150)\n"
            "        stbl (size=18, @ 158)\n"
            "          stsd (size=10, @ 166) hex: 01 02\n"
            "  meta (size=20, @ 176) (skip 4 byte vfh)\n"
            "    free (size=8, @ 188)\n"
            // With --all the moov is walked like any container: a child smaller
            // than its header ends its listing with a report.
            "  [malformed @ 196, size=4]\n");
  // Without --all only udta is opened.
  const ByteVec plain = box("moov", cat({box("meta", box("hdlr", {})), box("udta", box("name", {}))}));
  EXPECT_EQ(top_level(plain, Mode::plain), "moov (size=40, @ 0)\n  meta (size=16, @ 8)\n"
                                           "  udta (size=16, @ 24)\n    name (size=8) \"\"\n");
}

}  // namespace
}  // namespace boxwalk::test

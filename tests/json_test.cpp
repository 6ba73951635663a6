// json_test.cpp: the JSON printer: strings that stay valid and lossless
// whatever the file holds, exact 64-bit numbers, and records in listing order.
#include "print/json_printer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <vector>

#include "print/text_printer.h"
#include "walk/box_types.h"
#include "listing/file_listing.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

std::string json_string(const ByteVec& bytes, bool* exact = nullptr) {
  std::string out;
  const bool was_exact = append_json_string(out, bytes);
  if (exact != nullptr) *exact = was_exact;
  return out;
}

TEST(JsonString, EscapesAndReplacements) {
  struct Row {
    const char* name;
    ByteVec bytes;
    std::string want;
    bool exact;
  };
  const Row rows[] = {
      {"plain", str("abc"), "\"abc\"", true},
      {"quote and backslash", str("a\"b\\c"), "\"a\\\"b\\\\c\"", true},
      {"NUL", {0x00}, "\"\\u0000\"", true},
      {"C0 controls, both ends", {0x01, 0x0A, 0x1F}, "\"\\u0001\\u000a\\u001f\"", true},
      {"space and tilde pass", {0x20, 0x7E}, "\" ~\"", true},
      {"DEL", {0x7F}, "\"\\u007f\"", true},
      {"C1 controls, both ends", {0xC2, 0x80, 0xC2, 0x9F}, "\"\\u0080\\u009f\"", true},
      {"U+00A0 passes", {0xC2, 0xA0}, "\"\xC2\xA0\"", true},
      {"U+2029 passes, U+202A..U+202E escaped",
       {0xE2, 0x80, 0xA9, 0xE2, 0x80, 0xAA, 0xE2, 0x80, 0xAE}, "\"\xE2\x80\xA9\\u202a\\u202e\"", true},
      {"U+202F passes", {0xE2, 0x80, 0xAF}, "\"\xE2\x80\xAF\"", true},
      {"isolates U+2066..U+2069 escaped, U+2065 and U+206A pass",
       {0xE2, 0x81, 0xA5, 0xE2, 0x81, 0xA6, 0xE2, 0x81, 0xA9, 0xE2, 0x81, 0xAA},
       "\"\xE2\x81\xA5\\u2066\\u2069\xE2\x81\xAA\"", true},
      {"non-ASCII text passes", str("Zo\xC3\xAB \xF0\x9F\x98\x80"), "\"Zo\xC3\xAB \xF0\x9F\x98\x80\"", true},
      {"lone continuation byte", {0x61, 0x80, 0x62}, "\"a\xEF\xBF\xBD" "b\"", false},
      {"overlong form of '/'", {0xC0, 0xAF}, "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"truncated sequence at the end", {0xE2, 0x82}, "\"\xEF\xBF\xBD\"", false},
      {"surrogate half", {0xED, 0xA0, 0x80}, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool exact = !row.exact;
    EXPECT_EQ(json_string(row.bytes, &exact), row.want);
    EXPECT_EQ(exact, row.exact);
  }
}

TEST(JsonString, TypesAreLatin1) {
  struct Row {
    FourCC type;
    std::string want;
  };
  const Row rows[] = {
      {{0xA9, 'n', 'a', 'm'}, "\"\xC2\xA9nam\""},
      {{'m', 'o', 'o', 'v'}, "\"moov\""},
      {{0x00, 'a', 'b', 'c'}, "\"\\u0000abc\""},
      {{0xFF, 0x80, '"', '\\'}, "\"\xC3\xBF\\u0080\\\"\\\\\""},
      {{'a', '"', '\\', 'c'}, "\"a\\\"\\\\c\""},
      {{'m', 'o', 'o', 0x7F}, "\"moo\\u007f\""},
      {{' ', '~', 'a', 'b'}, "\" ~ab\""},
  };
  for (const Row& row : rows) {
    std::string out;
    append_json_type(out, row.type);
    EXPECT_EQ(out, row.want);
  }
}

// Decoded numbers in fields: signed ones over their whole range, unsigned to 2^64 - 1.
TEST(JsonRecords, FieldNumbersOverTheirWholeRange) {
  std::ostringstream out;
  JsonPrinter printer(out);
  printer.entry(EntryRecord{
      2, 1, 40,
      {Field::of_signed("min", INT64_MIN), Field::of_signed("minus_one", -1),
       Field::of_signed("zero", 0), Field::of_signed("max", INT64_MAX),
       Field::of_number("top", UINT64_MAX)}});
  EXPECT_EQ(out.str(),
            "{\"record\":\"entry\",\"index\":1,\"offset\":40,\"depth\":2,\"fields\":{"
            "\"min\":-9223372036854775808,\"minus_one\":-1,\"zero\":0,"
            "\"max\":9223372036854775807,\"top\":18446744073709551615}}\n");
}

// Exact decimals are number literals with the digits the text shows; an unset
// value is null; digits that are not a JSON number stay a string.
TEST(JsonRecords, DecimalsAndUnsetValues) {
  std::ostringstream out;
  JsonPrinter printer(out);
  printer.entry(EntryRecord{
      0, 1, 0,
      {Field::of_decimal("width", "320"), Field::of_decimal("latitude", "48.8584"),
       Field::of_decimal("rate", "-0.25"), Field::of_decimal("zero", "0"),
       Field::of_decimal("seconds", "1.000"), Field::of_unset("created"),
       Field::of_decimal("point", "48."), Field::of_decimal("lead", "012"), Field::of_decimal("dot", ".5"),
       Field::of_decimal("minus", "-"), Field::of_decimal("empty", "")}});
  EXPECT_EQ(out.str(),
            "{\"record\":\"entry\",\"index\":1,\"offset\":0,\"depth\":0,\"fields\":{"
            "\"width\":320,\"latitude\":48.8584,\"rate\":-0.25,\"zero\":0,\"seconds\":1.000,"
            "\"created\":null,\"point\":\"48.\",\"lead\":\"012\",\"dot\":\".5\","
            "\"minus\":\"-\",\"empty\":\"\"}}\n");
  // The text listing shows the same digits, and "unset".
  EXPECT_EQ(fields_text(std::vector<Field>{Field::of_decimal("width", "320"), Field::of_decimal("seconds", "1.000"),
                                           Field::of_unset("created")}),
            "width=320 seconds=1.000 created=unset");
}

// A reader keeps one of two equal keys and loses the other: a debug build stops
// at a record that would hold one twice, in its fields or beside them.
TEST(JsonRecords, RecordWithAKeyTwiceIsRefused) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds only";
#else
  const auto entry_of = [](std::vector<Field> fields) {
    std::ostringstream out;
    JsonPrinter printer(out);
    printer.entry(EntryRecord{2, 1, 40, std::move(fields)});
    return out.str();
  };
  // Names alike in the fields' object and the record's do not clash.
  EXPECT_EQ(entry_of({Field::of_number("width", 1), Field::of_number("width_2", 2), Field::of_number("index", 3)}),
            "{\"record\":\"entry\",\"index\":1,\"offset\":40,\"depth\":2,\"fields\":"
            "{\"width\":1,\"width_2\":2,\"index\":3}}\n");
  EXPECT_DEATH(entry_of({Field::of_number("width", 1), Field::of_number("height", 2), Field::of_number("width", 3)}),
               "a record holds a key twice");
  // A text field and the raw bytes beside a text that is not UTF-8.
  EXPECT_DEATH(entry_of({Field::of_text("urn", "a"), Field::of_text("urn", "b")}), "a record holds a key twice");
#endif
}

std::string json_listing(const ByteVec& file, Mode mode = Mode::plain) {
  return listing_json(file, mode);
}

// A 64-bit size above 2^53 stays exact: no double in between.
TEST(JsonRecords, SizesAreExact64BitIntegers) {
  const std::uint64_t big = (std::uint64_t{1} << 53) + 1;
  const ByteVec file = cat({box("moov", wide_box_with_size(big, "udta", {}))});
  EXPECT_EQ(json_listing(file),
            "{\"record\":\"box\",\"type\":\"moov\",\"offset\":0,\"size\":24,\"header_length\":8,"
            "\"depth\":0,\"path\":[\"moov\"]}\n"
            "{\"record\":\"box\",\"type\":\"udta\",\"offset\":8,\"size\":9007199254740993,"
            "\"header_length\":16,\"depth\":1,\"path\":[\"moov\",\"udta\"]}\n");
}

std::string repeat_text(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(text);
  return out;
}

// Every kind of line, in listing order, with its facts: values whole, not cut
// at 80 bytes; bytes that are not UTF-8 kept as hex beside the text.
TEST(JsonRecords, EveryKindOfLine) {
  const ByteVec long_text = repeat('x', 100);
  const ByteVec udta_payload = cat({
      meta(cat({box("hdlr", cat({repeat(0, 8), str("mdir")})),
                box("ilst", cat({box("\xA9nam", data(1, cat({str("ab"), ByteVec{0xFF}}))),
                                 box("covr", data(14, repeat(0x89, 90))),
                                 box("----", cat({mean("com.apple.iTunes"), name("MOOD"),
                                                  data(1, str("calm"))})),
                                 box("empt", {})}))})),
      box("Xtra", cat({xtra_entry("WM/Text", 1, 8, utf16le("hi")),
                       xtra_entry("WM/Int", 2, 19, {1, 0, 0, 0, 0, 0, 0, 0}),
                       u32be(5), repeat(0, 4)})),
      box("name", long_text),
      box_with_size(3, "bad!", {}),
  });
  const ByteVec file = box("moov", box("udta", udta_payload));
  const std::string got = json_listing(file);
  const std::string want =
      R"({"record":"box","type":"moov","offset":0,"size":470,"header_length":8,"depth":0,"path":["moov"]}
)"
      R"({"record":"box","type":"udta","offset":8,"size":462,"header_length":8,"depth":1,"path":["moov","udta"]}
)"
      R"({"record":"container","type":"meta","offset":16,"size":261,"header_length":8,"depth":2,"path":["moov","udta","meta"],"skips_version_flags":true}
)"
      R"({"record":"leaf","type":"hdlr","offset":28,"size":20,"header_length":8,"depth":3,"path":["moov","udta","meta","hdlr"],"payload":{"offset":36,"length":12,"text":"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000mdir"}}
)"
      R"({"record":"container","type":"ilst","offset":48,"size":229,"header_length":8,"depth":3,"path":["moov","udta","meta","ilst"]}
)"
      R"({"record":"item","type":"©nam","offset":56,"size":27,"header_length":8,"depth":4,"path":["moov","udta","meta","ilst","©nam"],"label":"Title","data_type":1,"value":{"offset":80,"length":3,"hex":"6162ff"}}
)"
      R"({"record":"item","type":"covr","offset":83,"size":114,"header_length":8,"depth":4,"path":["moov","udta","meta","ilst","covr"],"label":"Cover Art","data_type":14,"value":{"offset":107,"length":90,"hex":")" + repeat_text("89", 80) + R"("}}
)"
      R"({"record":"freeform","type":"----","offset":197,"size":72,"header_length":8,"depth":4,"path":["moov","udta","meta","ilst","----"],"label":"MOOD","mean":"com.apple.iTunes","name":"MOOD","data_type":1,"value":{"offset":265,"length":4,"text":"calm"}}
)"
      R"({"record":"item","type":"empt","offset":269,"size":8,"header_length":8,"depth":4,"path":["moov","udta","meta","ilst","empt"]}
)"
      R"({"record":"container","type":"Xtra","offset":277,"size":77,"header_length":8,"depth":2,"path":["moov","udta","Xtra"]}
)"
      R"({"record":"xtra_tag","name":"WM/Text","count":1,"offset":0,"file_offset":285,"size":29,"depth":3,"value_type":8,"value_offset":310,"value_length":4,"text":"hi"}
)"
      R"({"record":"xtra_tag","name":"WM/Int","count":2,"offset":29,"file_offset":314,"size":32,"depth":3,"value_type":19,"value_offset":338,"value_length":8,"integer":1}
)"
      R"({"record":"report","report":"malformed_xtra_entry","offset":61,"file_offset":346,"size":5,"depth":3,"path":["moov","udta","Xtra"]}
)"
      R"({"record":"leaf","type":"name","offset":354,"size":108,"header_length":8,"depth":2,"path":["moov","udta","name"],"payload":{"offset":362,"length":100,"text":")" + repeat_text("x", 100) + R"("}}
)"
      R"({"record":"report","report":"malformed","offset":462,"file_offset":462,"size":3,"depth":2,"path":["moov","udta"]}
)";
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace boxwalk::test

namespace boxwalk::test {
namespace {

// A text the preview shows as text (its first 80 bytes are) but that holds a
// byte past them that is not UTF-8: whole, with U+FFFD, and its raw bytes.
TEST(JsonRecords, TextWithInvalidBytesKeepsTheRawBytes) {
  const ByteVec text = cat({repeat('y', 85), ByteVec{0xFF}, repeat(0, 2)});
  const std::string got = json_listing(box("moov", box("udta", box("name", text))));
  EXPECT_TRUE(has_record(got, "{\"record\":\"leaf\",\"type\":\"name\",\"offset\":16,\"size\":96,"
                              "\"header_length\":8,\"depth\":2,\"path\":[\"moov\",\"udta\",\"name\"],"
                              "\"payload\":{\"offset\":24,\"length\":88,\"text\":\"" +
                                  repeat_text("y", 85) + "\xEF\xBF\xBD\",\"text_hex\":\"" +
                                  repeat_text("79", 85) + "ff\"}}"))
      << got;
}

// With --all, an item named by a key carries the key's index and its name as
// the text listing cuts it; the key's own record has the whole name.
TEST(JsonRecords, ItemsNamedByKeys) {
  const std::string long_name = repeat_text("k", 90);
  const ByteVec keys = box("keys", cat({u32be(0), u32be(1), box("mdta", str(long_name))}));
  const ByteVec item = cat({u32be(8 + 17), u32be(1), data(1, str("v"))});
  const ByteVec file = box("moov", meta(cat({keys, box("ilst", item)})));
  const std::string got = json_listing(file, Mode::all);
  EXPECT_TRUE(has_record(got, "{\"record\":\"key\",\"index\":1,\"namespace\":\"mdta\",\"name\":\"" +
                                  long_name + "\",\"offset\":36,\"size\":98,\"depth\":3}"))
      << got;
  EXPECT_TRUE(has_record(
      got, "{\"record\":\"item\",\"type\":\"\\u0000\\u0000\\u0000\\u0001\",\"offset\":142,\"size\":25,"
           "\"header_length\":8,\"depth\":3,\"path\":[\"moov\",\"meta\",\"ilst\","
           "\"\\u0000\\u0000\\u0000\\u0001\"],\"key_index\":1,\"key\":\"" +
               repeat_text("k", 80) +
               "\",\"key_cut\":true,\"data_type\":1,\"value\":{\"offset\":166,\"length\":1,"
               "\"text\":\"v\"},\"values\":[{\"data_type\":1,\"offset\":166,\"length\":1,"
               "\"fields\":{\"text\":\"v\"}}]}"))
      << got;
}

}  // namespace
}  // namespace boxwalk::test

namespace boxwalk::test {
namespace {

// Brands are box types: an array of four-byte strings read as ISO-8859-1, so a
// zero brand and a literal "????" differ, and a comma is only a character.
TEST(JsonRecords, BrandsAreTypes) {
  const ByteVec file = box("ftyp", cat({str("\xA9" "xyz"), u32be(512), str("????"), u32be(0), str("i,f,")}));
  const std::string got = json_listing(file, Mode::all);
  EXPECT_NE(got.find("\"fields\":{\"major\":\"\xC2\xA9xyz\",\"minor\":512,"
                     "\"compatible\":[\"????\",\"\\u0000\\u0000\\u0000\\u0000\",\"i,f,\"]}}]}\n"),
            std::string::npos)
      << got;
  const std::string none = json_listing(box("ftyp", cat({str("isom"), u32be(0)})), Mode::all);
  EXPECT_NE(none.find("\"compatible\":[]}"), std::string::npos) << none;
}

// A UTF-8 value with a byte that is not UTF-8: its text, with U+FFFD, and all
// its raw bytes as hex.
TEST(JsonRecords, InvalidUtf8ValueKeepsTextAndBytes) {
  const ByteVec file = box("moov", box("udta", meta(box("ilst", box("\xA9nam", data(1, str("T\xFFt")))))));
  const std::string got = json_listing(file, Mode::all);
  EXPECT_NE(got.find("\"values\":[{\"data_type\":1,\"offset\":60,\"length\":3,\"fields\":"
                     "{\"text\":\"T\xEF\xBF\xBDt\",\"text_hex\":\"54ff74\"}}]}\n"),
            std::string::npos)
      << got;
}

}  // namespace
}  // namespace boxwalk::test

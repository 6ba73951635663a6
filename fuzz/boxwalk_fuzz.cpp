// boxwalk_fuzz.cpp: the whole listing of a file held in memory, read through the
// same reads and listed by the same code as the program lists a file, into a
// sink that checks every output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "listing/file_listing.h"
#include "print/json_printer.h"
#include "text/terminal.h"
#include "text/text.h"
#include "print/text_printer.h"
#include "check/check.h"
#include "rules/rules.h"

namespace {

// The longest output that any 8 input bytes can cause, in bytes.
//
// Every output line is paid for by input bytes that pay for no other line: a walker
// box line by its box (a container only by its header), a report line by the 8 bytes
// it points at, an item or Xtra entry line by its item or entry, a moov child line
// by the bytes up to the next child. Offsets and sizes print with at most 20 digits.
// The costliest 8 bytes are a `meta` box of size 8 at depth 64, the deepest level
// that still gets a container line, followed by the line that refuses to open it:
//   128 blanks + "meta (size=8 (skip 4 byte vfh))\n"               = 160
//   130 blanks + "[nesting too deep @ " + 20 digits + "]\n"          = 172
// Other 8-byte boxes at depth 64 cost less (a container 142 + 172, a leaf with its
// empty preview "\"\"" 145); items and Xtra entries sit at depth 65 but cost at most
// 166 per 8 bytes (an empty "----" item) and 151 per 12 (an empty Xtra entry); a
// moov child may move the cursor by as little as 1 byte, but its line,
// "  " + type + " (size=1, @ " + 20 digits + ")\n", is 40 bytes, under the 41.5
// that one byte may cost; previews and decoded texts spend at most 3 output bytes
// per payload byte.
constexpr std::size_t MAX_OUTPUT_PER_8_BYTES = 160 + 172;

// With --all, an item-list entry may be named by a key instead of its type: the
// key's first 80 bytes as lossy UTF-8 (3 output bytes for each invalid byte),
// quoted, with "..." when the name is longer. The key is paid for once, by its
// entry in `keys`, but names any number of items, so the costliest 8 bytes become
// an empty item at depth 65, with its offset:
//   130 blanks + "\"" + 240 + "\"..." + " (size=8, @ " + 20 digits + ") (no data)\n" = 419
// A `keys` entry line costs at most 151 per 8 bytes ("[N] " with 10 digits,
// the namespace and an empty name), and its report 193 per 16 bytes of `keys`.
// Every box line gains ", @ " and at most 20 digits: the deepest meta and its
// nesting report above become 184 + 172. Decoded values cost less than 419 per 8
// bytes: the cheapest value is a `kywd` keyword of 1 byte,
// "; lang=unspecified keyword=\"\"" (30); a QuickTime text entry of 4 bytes
// ("; lang=unspecified text=\"\"", 27) or a chapter of 9 bytes (a line at
// depth 66: 132 blanks + "[255] start=" + 26 + " title=\"\"\n", 180); a sample
// entry of 8 bytes (132 + "[4294967295] format=\"????\"\n", 160); texts cost at
// most 3 output bytes per byte (Mac Roman, UTF-16, lossy UTF-8; a line feed or
// carriage return 2), a UTF-8 item value that is not valid 5 (U+FFFD and its
// hex beside it), a brand 11 per 4 bytes in its hex form: 419 per 8 bytes.
// The entries of
// tracks and fragments cost less than 240 per 8 bytes at depth 66: a `tfra`
// entry of 11 bytes (about 215), an `sidx` reference or an `elst` edit of 12
// (about 235), a `pssh` key ID of 16 (about 190), a track ID of a `tref` child
// 4 bytes for at most 11; the boxes inside a sample entry are walked lines at
// depth 66 like any other (a container there and its nesting report, 8 bytes
// for about 350), and a decoded box's fields stay under 25 output bytes per
// payload byte (`dac3`: 3 bytes for about 80; `fiel`: 2 for 20).
// A box that reaches past its range (salvaged) adds a mark to its line, at most
// " [overruns its container by " + 20 digits + " bytes @ " + 20 digits + "]"
// (76 bytes); only the last box of a range has one, and its line is paid for by
// its own header, so the costliest 8 bytes become the keyed empty item above
// with the mark. What a salvaged box cannot hold is reported once, by the bytes
// it points at: a malformed item child (8 bytes, a line at depth 66 of 176) or
// 1 to 7 stray bytes of a cut box ("[7 stray bytes @ " + 20 digits + ", too few
// for a box]" at depth 66, 182, paid for by the header of the cut box).
constexpr std::size_t CUT_MARK = 76;
//
// Image files raise it. The lines below an item (its Exif tags, its XMP
// properties) are paid for by the item boxes of their meta, one line per 4
// bytes, since any number of items may point at the same bytes, and by the
// contents' own bytes, one line per 16, each byte of the file once in a
// listing (heif_items.h, CONTENTS_BYTES_PER_LINE): 2.5 lines per 8 bytes. Such a line is
// at most about 1000 bytes: 130 blanks at depth 65, "[N] ", then an XMP
// property of a 200-byte name cut with "...", its list, item and a language
// cut to 64 bytes, and a text cut to 256 bytes in which each line feed shows
// as two; an Exif tag line (a text cut to 128 bytes, 3 output bytes for each
// byte that is not UTF-8, or 16 numbers of up to 23 characters) is shorter,
// about 700. Exif read from a udta box is paid for by its own 12-byte IFD
// entries, each IFD read at most once for each of the five IFD names: 700 *
// 5 per 12 bytes. Hence 2.5 * 1024 + headroom.
// A salvaged line's cut mark (CUT_MARK) comes on top.
// An item line (one per infe, of 16 bytes at least) lists at most 256
// properties and 256 referenced IDs, each paid for by its byte or two of ipma
// or iref; a property's facts (at most 128 bytes of text and 64 of hex for an
// auxC) are stated once per line, so a line of 256 different auxC, about 60
// KB, costs its infe and 259 bytes of ipma: about 200 bytes per byte. An item
// ID given again, and contents that an earlier item listed, cost a short line.
constexpr std::size_t MAX_OUTPUT_PER_8_BYTES_ALL = 4096 + CUT_MARK;

// With --json, one record per text line. A record's fixed part is what costs:
// its field names, up to 20 digits per number and its path, whose entries are
// the names of the containers opened (7 bytes each with quote marks and comma)
// and its own type, up to 26 bytes when all four bytes are escaped as \u00XX.
// Texts cost at most 6 bytes per input byte (\uXXXX escapes; a byte that is
// not UTF-8 costs 3 for U+FFFD and 2 in the raw hex beside it), hex 2.
// The costliest inputs:
//   - moov children of size 1 (a 64-bit size of 1), one per input byte, each a
//     record of at most 170 bytes: 8 * 170                              = 1360;
//   - a `meta` of 8 bytes at depth 64 (a record of about 620 bytes with its
//     65-entry path) and the report that refuses to open it (about 590);
//   - with --all, an empty item at depth 65 named by a key: its path (about
//     480), the key's first 80 bytes escaped (480) and its other fields (about
//     260); a decoded value costs less per byte than that (a `kywd` keyword of
//     1 byte about 85).
// A salvaged box's record gains its "cut" object (at most 78 bytes).
// The bound leaves room over the largest of these.
//
// With --all, the lines below an image item (above) become entry records of about 4000
// bytes at most, 2.5 per 8 bytes: the 256-byte text, 200-byte name, 64-byte
// language and 256-byte namespace escaped at up to 6 bytes each.
constexpr std::size_t MAX_JSON_PER_8_BYTES = 1536;
constexpr std::size_t MAX_JSON_PER_8_BYTES_ALL = 10240;

// With --all, a few lines are told once per file, whatever its size, and may
// cost more than its bytes: "[empty file]" for an empty file, and the JSON
// record of "[not an MP4 file: plain text]" for a file of 1 byte (about 110
// bytes). The top-level diagnoses that follow a box ("[file cut: ...]" after
// the malformed report of the box, about 85 bytes, and the "[no moov: ...]"
// line after an mdat of 8 bytes, 125 bytes) fit in the bound of those 8 bytes
// with the lines they follow. The listing may spend this much more per file.
constexpr std::size_t FILE_ALLOWANCE = 256;

// With --all, each finding of the rules is a line (or record) of its own after
// the line of its box: a bounded number of them per file (MAX_FINDINGS_PER_RULE
// per rule and one that counts the rest), each at most its box's depth plus
// one (130 blanks, or its path-free JSON record), the severity, the rule, 20
// digits and a message that names at most a few numbers and a text cut as a
// preview is (80 bytes, each at most 3 output bytes as text, 6 as JSON).
constexpr std::size_t MAX_FINDING_LINE = 2048;

// --check writes one line (or record) per file whatever its size: the path,
// and the first problem in words, at its longest a malformed box 65 levels
// deep ("malformed box (size=" + 20 digits + ") in " + 65 types of 5 bytes +
// " @ " + 20 digits, under 400 bytes), in JSON with each '"' or '\' of a type
// escaped and the fixed fields (under 900). Damage an item box or item line
// states is as long: an iinf's path and counts, or an item's ID and its words.
constexpr std::size_t MAX_CHECK_OUTPUT = 1024;

// True when `line` is one JSON record as the printer writes it: well-formed
// UTF-8 with no control character but its final line feed, an object that
// starts with its record kind, and quote marks that pair up outside escapes.
bool looks_like_a_record(std::string_view line) {
  if (!line.starts_with("{\"record\":\"") || !line.ends_with("}\n")) return false;
  bool in_string = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (in_string && c == '\\') {
      ++i;  // the escaped character
    } else if (c == '"') {
      in_string = !in_string;
    }
  }
  return !in_string && boxwalk::is_valid_utf8(boxwalk::Bytes(
                           reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

// True when `shown`, a line as a terminal is given it, is well-formed UTF-8 with
// no control character but tabs and its final line feed.
bool harmless_on_terminal(std::string_view shown) {
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c == '\n' && i + 1 == shown.size()) continue;
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return boxwalk::is_valid_utf8(
      boxwalk::Bytes(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()));
}

// Counts what the listing writes and remembers its last byte, without keeping it;
// checks each line (one write each) as a terminal would show it.
class CheckingSink : public std::streambuf {
 public:
  std::size_t size() const { return size_; }
  bool ends_with_line_feed() const { return size_ == 0 || last_ == '\n'; }
  bool harmful_line_seen() const { return harmful_; }
  bool bad_record_seen() const { return bad_record_; }
  void expect_records() { records_ = true; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > 0) {
      size_ += static_cast<std::size_t>(n);
      last_ = s[n - 1];
      const std::string_view line(s, static_cast<std::size_t>(n));
      if (!harmless_on_terminal(boxwalk::terminal_line(line))) harmful_ = true;
      // A record is written whole, as the one line of one write.
      if (records_ && !looks_like_a_record(line)) bad_record_ = true;
    }
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    ++size_;
    last_ = traits_type::to_char_type(c);
    return c;
  }

 private:
  std::size_t size_ = 0;
  char last_ = '\n';
  bool harmful_ = false;
  bool records_ = false;
  bool bad_record_ = false;
};

[[noreturn]] void fail(const char* what, std::size_t input_size, std::size_t output_size) {
  std::cerr << "boxwalk_fuzz: " << what << " (input " << input_size << " bytes, output "
            << output_size << " bytes)" << std::endl;
  std::abort();
}

// Hands each record on to the printer it stands before, and holds nothing, so
// that a file is listed as a listing too long to hold is: walked twice.
class Unheld final : public boxwalk::Printer {
 public:
  explicit Unheld(boxwalk::Printer& out) : out_(out) {}
  void findings(std::span<const boxwalk::FindingRecord> found) override { out_.findings(found); }
  void release(bool write) override { out_.release(write); }
  void file_opened(std::string_view path) override { out_.file_opened(path); }
  void file_read(std::string_view path, std::uint64_t size) override { out_.file_read(path, size); }
  void file_failed(std::string_view path, std::string_view error) override { out_.file_failed(path, error); }
  void next_file() override { out_.next_file(); }
  void moov_box(const boxwalk::BoxRecord& box) override { out_.moov_box(box); }
  void container(const boxwalk::BoxRecord& box, bool skips_vfh) override { out_.container(box, skips_vfh); }
  void leaf(const boxwalk::BoxRecord& box, const boxwalk::ByteRun& payload) override { out_.leaf(box, payload); }
  void decoded(const boxwalk::BoxRecord& box, std::span<const boxwalk::DecodedValue> values) override {
    out_.decoded(box, values);
  }
  void entry(const boxwalk::EntryRecord& entry) override { out_.entry(entry); }
  void item(const boxwalk::ItemRecord& item) override { out_.item(item); }
  void freeform(const boxwalk::FreeformRecord& item) override { out_.freeform(item); }
  void key(const boxwalk::KeyRecord& key) override { out_.key(key); }
  void xtra_tag(const boxwalk::XtraRecord& tag) override { out_.xtra_tag(tag); }
  void report(const boxwalk::ReportRecord& report) override { out_.report(report); }
  bool zero_size_malformed() const override { return out_.zero_size_malformed(); }

 private:
  boxwalk::Printer& out_;
};

// Lists `file` into `printer` as the program does: with --all, the rules gather
// from the walk and their findings are shown at their boxes. Returns how many
// findings were shown.
std::size_t list_as_the_program(const std::vector<std::uint8_t>& file, boxwalk::Mode mode,
                                boxwalk::Printer& printer, std::size_t output_size) {
  boxwalk::MemorySource source(file);
  boxwalk::RuleChecker rules;
  std::size_t found = 0;
  const boxwalk::AfterWalk findings = [&](boxwalk::ByteSource& bytes) {
    rules.read_tables(bytes);
    const boxwalk::Findings taken = rules.take();
    found = taken.listed.size();
    boxwalk::tell_findings(taken, printer);
  };
  const bool all = mode == boxwalk::Mode::all;
  rules.file_opened("f");
  const boxwalk::ListResult result =
      boxwalk::list_source("f", source, printer, mode, all ? &findings : nullptr, all ? &rules : nullptr);
  if (result.outcome != boxwalk::ListResult::Outcome::listed) {
    fail("bytes in memory were not listed", file.size(), output_size);
  }
  return found;
}

// Lists `file` in `mode`, as text or JSON, and checks what it wrote against
// `bound` bytes per 8 input bytes (and a bound per finding); with --all, that a
// listing walked twice shows what the listing held and walked once shows.
void check_listing(const std::vector<std::uint8_t>& file, boxwalk::Mode mode, bool json,
                   std::size_t bound) {
  CheckingSink sink;
  std::ostream out(&sink);
  boxwalk::TextPrinter text(out, mode);
  boxwalk::JsonPrinter records(out);
  boxwalk::Printer& printer = json ? static_cast<boxwalk::Printer&>(records) : text;
  if (json) sink.expect_records();
  const std::size_t findings = list_as_the_program(file, mode, printer, sink.size());
  if (mode == boxwalk::Mode::all) {
    std::ostringstream held, twice;
    boxwalk::TextPrinter held_text(held, mode), twice_text(twice, mode);
    boxwalk::JsonPrinter held_records(held), twice_records(twice);
    boxwalk::Printer& held_printer = json ? static_cast<boxwalk::Printer&>(held_records) : held_text;
    Unheld unheld(json ? static_cast<boxwalk::Printer&>(twice_records) : twice_text);
    list_as_the_program(file, mode, held_printer, 0);
    list_as_the_program(file, mode, unheld, 0);
    if (held.str() != twice.str()) fail("a listing walked twice differs from the one held", file.size(), sink.size());
  }
  // The banner (the Size line, the file record) is not the listing's to pay for.
  std::ostringstream banner_text;
  boxwalk::TextPrinter banner_lines(banner_text, mode);
  boxwalk::JsonPrinter banner_record(banner_text);
  (json ? static_cast<boxwalk::Printer&>(banner_record) : banner_lines).file_read("f", file.size());
  const std::size_t listed = sink.size() - banner_text.str().size();
  if (!out) fail("the output stream failed", file.size(), sink.size());
  if (!sink.ends_with_line_feed())
    fail("the output does not end with a line feed", file.size(), sink.size());
  if (sink.harmful_line_seen()) fail("a line would act on a terminal", file.size(), sink.size());
  if (sink.bad_record_seen()) fail("a JSON record is not well formed", file.size(), sink.size());
  // Compared as size * bound / 8 without the division, so no output byte is rounded away.
  const std::size_t allowance = mode == boxwalk::Mode::all ? FILE_ALLOWANCE : 0;
  if (listed * 8 > file.size() * bound + 8 * (allowance + findings * MAX_FINDING_LINE)) {
    fail(json ? "the --json output outgrew its bound"
              : mode == boxwalk::Mode::all ? "the --all output outgrew its bound"
                                           : "the output outgrew its bound",
         file.size(), sink.size());
  }
}

// --check --verbose: the --all listing into the recorder, then one line (or
// record) of bounded length naming its first problem, and a line (or record) per
// finding of the rules, as the program writes them.
void check_check(const std::vector<std::uint8_t>& file, bool json) {
  boxwalk::CheckRecorder recorder;
  boxwalk::MemorySource source(file);
  const boxwalk::AfterWalk tables = [&recorder](boxwalk::ByteSource& bytes) { recorder.read_tables(bytes); };
  if (boxwalk::list_source("fuzz.mp4", source, recorder, boxwalk::Mode::all, &tables).outcome !=
      boxwalk::ListResult::Outcome::listed) {
    fail("bytes in memory were not checked", file.size(), 0);
  }
  CheckingSink sink;
  std::ostream out(&sink);
  if (json) sink.expect_records();
  const boxwalk::Verdict verdict = recorder.take();
  boxwalk::write_check(out, json, true, "fuzz.mp4", verdict, std::nullopt);
  if (!out) fail("the output stream failed", file.size(), sink.size());
  if (!sink.ends_with_line_feed())
    fail("the check line does not end with a line feed", file.size(), sink.size());
  if (sink.harmful_line_seen()) fail("a check line would act on a terminal", file.size(), sink.size());
  if (sink.bad_record_seen()) fail("a check record is not well formed", file.size(), sink.size());
  // Each rule lists a bounded number of findings, each of bounded length.
  if (sink.size() > MAX_CHECK_OUTPUT * (1 + verdict.findings.size()))
    fail("the check lines outgrew their bound", file.size(), sink.size());
  if (verdict.findings.size() > (boxwalk::MAX_FINDINGS_PER_RULE + 1) * 64)
    fail("more findings than the rules list", file.size(), sink.size());
  // A problem found in the listing is one the listing reported, at an offset in the file.
  if (verdict.problem && verdict.problem->offset > file.size())
    fail("a problem lies past the end of the file", file.size(), sink.size());
  for (const boxwalk::Finding& finding : verdict.findings) {
    if (finding.offset > file.size()) fail("a finding lies past the end of the file", file.size(), sink.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized copy, so AddressSanitizer sees a read one byte past the end.
  const std::vector<std::uint8_t> file(data, data + size);
  check_listing(file, boxwalk::Mode::plain, false, MAX_OUTPUT_PER_8_BYTES);
  check_listing(file, boxwalk::Mode::all, false, MAX_OUTPUT_PER_8_BYTES_ALL);
  check_listing(file, boxwalk::Mode::plain, true, MAX_JSON_PER_8_BYTES);
  check_listing(file, boxwalk::Mode::all, true, MAX_JSON_PER_8_BYTES_ALL);
  check_check(file, false);
  check_check(file, true);
  return 0;
}

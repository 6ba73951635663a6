// text_printer.h: the listing as text lines, for people.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace boxwalk {

// Writes one finished line (ending in '\n') and flushes it, so every line is
// complete on the stream before the listing goes on.
void write_line(std::ostream& out, std::string_view line);

// The record a line shows, for the findings written after it: where the
// record starts in the file and the depth of its line.
struct LineAnchor {
  std::uint64_t offset = 0;
  std::size_t depth = 0;
};

// A finding's line as a printer writes it.
using FindingLine = std::string (*)(const FindingRecord& finding);

// The rules' findings of the file being listed, waiting for their lines
// (Printer::findings): each goes after the first line of a record at its
// offset, one level below it; what no line took goes at the end, at the top.
class PendingFindings {
 public:
  void set(std::span<const FindingRecord> found);
  bool empty() const { return pending_.empty(); }
  // Tells `write` each finding at `anchor`'s offset not yet written.
  void at(LineAnchor anchor, const std::function<void(const FindingRecord&)>& write);
  // Tells `write` each finding not yet written, and forgets them all.
  void rest(const std::function<void(const FindingRecord&)>& write);

 private:
  struct Pending {
    std::string severity, rule, message;
    std::uint64_t offset = 0;
    bool written = false;
  };
  void tell(Pending& finding, std::size_t depth, const std::function<void(const FindingRecord&)>& write);
  std::vector<Pending> pending_;  // in the order of their offsets
};

// A printer's lines, written one by one (write_line) or held (Printer::hold),
// and the rules' findings, each written after the first line whose record
// starts at its offset (Printer::findings).
class ListingLines {
 public:
  ListingLines(std::ostream& out, FindingLine finding_line) : out_(out), finding_line_(finding_line) {}
  // A line of no record (the banner) or of the record at `anchor`.
  void write(std::string_view line);
  void write(std::string_view line, LineAnchor anchor);
  bool hold(std::size_t limit);
  void release(bool write);
  void findings(std::span<const FindingRecord> found);

 private:
  static constexpr std::size_t NO_ANCHOR = SIZE_MAX;  // a banner line's depth
  void write_findings_at(LineAnchor anchor);

  std::ostream& out_;
  FindingLine finding_line_;
  std::optional<std::size_t> limit_;  // while holding
  std::string held_;
  std::vector<std::size_t> ends_;  // where each held line ends: a line may hold a line feed
  std::vector<LineAnchor> anchors_;  // each held line's record (depth NO_ANCHOR: none)
  PendingFindings pending_;
};

// Two blanks per depth level.
std::string indent(std::size_t depth);

// The text listing: one line per record, each flushed as it is written (or held
// with the file's listing, Printer::hold).
class TextPrinter final : public Printer {
 public:
  // With Mode::all every box line carries its offset and decoded values are shown.
  explicit TextPrinter(std::ostream& out, Mode mode = Mode::plain);

  bool hold(std::size_t limit) override { return lines_.hold(limit); }
  void release(bool write) override { lines_.release(write); }
  void findings(std::span<const FindingRecord> found) override { lines_.findings(found); }

  void file_opened(std::string_view path) override;
  void file_read(std::string_view path, std::uint64_t size) override;
  void file_failed(std::string_view path, std::string_view error) override;
  void next_file() override;
  void moov_box(const BoxRecord& box) override;
  void container(const BoxRecord& box, bool skips_vfh) override;
  void leaf(const BoxRecord& box, const ByteRun& payload) override;
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override;
  void entry(const EntryRecord& entry) override;
  void item(const ItemRecord& item) override;
  void freeform(const FreeformRecord& item) override;
  void key(const KeyRecord& key) override;
  void xtra_tag(const XtraRecord& tag) override;
  void report(const ReportRecord& report) override;

 private:
  // Writes one record's line. With Mode::all a line feed or carriage return
  // before its end shows as \n or \r, so that a text of the file cannot make
  // one record look like several; the plain listing keeps the bytes.
  void record_line(std::string line, LineAnchor anchor);

  ListingLines lines_;
  Mode mode_;
};

// A finding as a text line: "{indent}[{severity} {rule} @ {offset}: {message}]".
std::string finding_text(const FindingRecord& finding);

// Fields as text: `name=value` each, one blank between them; texts quoted with
// each line feed as \n, words bare, numbers in decimal, booleans true/false.
std::string fields_text(std::span<const Field> fields);

// " in moov/udta/meta": the boxes a report lies in, when it lies in any.
std::string path_inside(std::span<const FourCC> path);

// A report's words by one of its forms (report_form: its line, its problem),
// each {name} in it filled in from the report.
std::string report_text(std::string_view form, const ReportRecord& report);

// Decoded values as text, "; " between them: each `type=T ` (item values) and
// its fields, or the preview of its bytes when it has none.
std::string values_text(std::span<const DecodedValue> values);

}  // namespace boxwalk

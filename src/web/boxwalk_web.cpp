// boxwalk_web.cpp: the page's entry: lists a file that the page reads by
// slices, through the same walker and printers as the program, into strings
// handed back to JavaScript.
//
// The page runs this in a Web Worker, where a File can be read synchronously
// (Blob.slice and FileReaderSync): the ByteSource below asks the worker's
// readSlice for each run of bytes the listing needs, so the page never holds
// the file, only what the listing reads of it.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "bytes/box.h"
#include "check/check.h"
#include "walk/box_cursor.h"
#include "listing/file_listing.h"
#include "print/json_printer.h"
#include "records/records.h"
#include "listing/signature.h"
#include "platform/platform.h"
#include "bytes/reads.h"
#include "text/terminal.h"
#include "print/text_printer.h"
#include "summary/summary.h"
#include "rules/rules.h"

// bytes [pos, pos + count) of the file being listed, copied to `out`: 1 when
// they were read, 0 when the file could not be read (the worker keeps why).
// Numbers cross as doubles: exact up to 2^53, far past any file.
EM_JS(int, boxwalk_read_slice, (double pos, std::uint8_t* out, double count), {
  const bytes = Module.readSlice(pos, count);
  if (!bytes || bytes.length !== count) return 0;
  HEAPU8.set(bytes, out);
  return 1;
});

// Why the last read failed, as the worker has it (UTF-8), into out[0, size).
EM_JS(void, boxwalk_read_error, (char* out, int size), {
  stringToUTF8(Module.readError() || "the file could not be read", out, size);
});

namespace boxwalk {

namespace {

// The file the page was given, read through the worker.
class PageSource final : public ByteSource {
 public:
  explicit PageSource(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override {
    if (!fits(size_, pos, count)) return false;
    return count == 0 ||
           boxwalk_read_slice(static_cast<double>(pos), out, static_cast<double>(count)) == 1;
  }

 private:
  std::uint64_t size_;
};

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return out;
}

// Tells each record to both printers: the text listing, exactly as the program
// writes it, and the JSON records, exactly as `--json` writes them. Beside each
// JSON record goes its text line as a tree shows it (a JSON string, one a line:
// no indent, no line feed, and whatever would act rather than show written
// out, as a terminal gets it), so that the page can show a record's line as
// a whole without ever taking a value out of it.
//
// A listing can be far longer than its file (boxes of 8 bytes nested deep, each
// a line of its indentation): the page keeps its lines up to SHOWN_TEXT bytes
// of text and counts the rest, so that what it holds stays bounded.
constexpr std::size_t SHOWN_TEXT = 1024 * 1024;

class PagePrinter final : public Printer {
 public:
  // `summary`, when given, is told every record too, past the bound on what
  // is kept: the summary is of the whole file.
  PagePrinter(Mode mode, Printer* summary) : mode_(mode), summary_(summary) {}
  std::string text() const { return text_.str(); }
  std::string records() const { return records_; }
  std::string labels() const { return labels_; }
  // Records (one per line of the text listing) kept and left out.
  std::uint64_t shown() const { return shown_; }
  std::uint64_t left_out() const { return left_out_; }

  // Mode::all: the rules' findings, each told after the record at its offset
  // as the program's printers place it.
  void findings(std::span<const FindingRecord> found) override { findings_.set(found); }
  void release(bool write) override {
    if (write) findings_.rest([&](const FindingRecord& f) { finding(f); });
    findings_.set({});
  }

  void file_opened(std::string_view path) override {
    findings_.set({});
    tell([&](Printer& p) { p.file_opened(path); });
  }
  void file_read(std::string_view path, std::uint64_t size) override {
    tell([&](Printer& p) { p.file_read(path, size); });
  }
  void file_failed(std::string_view path, std::string_view error) override {
    tell([&](Printer& p) { p.file_failed(path, error); });
  }
  void next_file() override {
    tell([&](Printer& p) { p.next_file(); });
  }
  void moov_box(const BoxRecord& box) override {
    tell([&](Printer& p) { p.moov_box(box); }, LineAnchor{box.offset, box.depth});
  }
  void container(const BoxRecord& box, bool skips_vfh) override {
    tell([&](Printer& p) { p.container(box, skips_vfh); }, LineAnchor{box.offset, box.depth});
  }
  void leaf(const BoxRecord& box, const ByteRun& payload) override {
    tell([&](Printer& p) { p.leaf(box, payload); }, LineAnchor{box.offset, box.depth});
  }
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override {
    tell([&](Printer& p) { p.decoded(box, values); }, LineAnchor{box.offset, box.depth});
  }
  void entry(const EntryRecord& entry) override {
    tell([&](Printer& p) { p.entry(entry); }, LineAnchor{entry.offset, entry.depth});
  }
  void item(const ItemRecord& item) override {
    tell([&](Printer& p) { p.item(item); }, LineAnchor{item.box.offset, item.box.depth});
  }
  void freeform(const FreeformRecord& item) override {
    tell([&](Printer& p) { p.freeform(item); }, LineAnchor{item.box.offset, item.box.depth});
  }
  void key(const KeyRecord& key) override {
    tell([&](Printer& p) { p.key(key); }, LineAnchor{key.offset, key.depth});
  }
  void xtra_tag(const XtraRecord& tag) override {
    tell([&](Printer& p) { p.xtra_tag(tag); }, LineAnchor{tag.file_offset, tag.depth});
  }
  void report(const ReportRecord& report) override {
    tell([&](Printer& p) { p.report(report); }, LineAnchor{report.file_offset, report.depth});
  }

 private:
  template <class Call>
  void tell(Call call, std::optional<LineAnchor> anchor = std::nullopt) {
    if (summary_ != nullptr) call(*summary_);
    if (text_length_ > SHOWN_TEXT) {
      ++left_out_;
    } else {
      std::ostringstream line;
      TextPrinter text(line, mode_);
      call(static_cast<Printer&>(text));
      std::ostringstream json_line;
      JsonPrinter json(json_line);
      call(static_cast<Printer&>(json));
      keep(line.str(), json_line.str());
    }
    if (anchor && !findings_.empty()) findings_.at(*anchor, [&](const FindingRecord& f) { finding(f); });
  }
  void finding(const FindingRecord& f) {
    if (text_length_ > SHOWN_TEXT) {
      ++left_out_;
      return;
    }
    keep(finding_text(f), finding_json(f));
  }
  // One record's text line and JSON record, and its label.
  void keep(const std::string& line_text, const std::string& record) {
    ++shown_;
    text_ << line_text;
    text_length_ += line_text.size();
    if (record.empty()) return;  // a record with no JSON line (file_opened)
    records_ += record;
    std::string_view label = line_text;
    while (label.starts_with(' ')) label.remove_prefix(1);
    if (label.ends_with('\n')) label.remove_suffix(1);
    labels_ += json_string(escape_for_terminal(label)) + "\n";
  }

  Mode mode_;
  Printer* summary_;
  PendingFindings findings_;
  std::ostringstream text_;
  std::size_t text_length_ = 0;
  std::string records_;  // JSON Lines, as --json writes them
  std::string labels_;   // one JSON string a line, a label per record
  std::uint64_t shown_ = 0;
  std::uint64_t left_out_ = 0;
};

// Most bands the map draws; the rest of the file is one band after them, so
// that a file of millions of tiny boxes neither hangs the scan nor the page.
constexpr std::size_t MAP_BOXES = 4096;

// The top-level boxes of `file`, one JSON record each, for the page's map of
// the file: "top" for a box, then at most one of "past_end" (the last box
// declares more than the file holds), "broken" (a header that cannot be a
// box: the top-level scan stops there), "rest" (fewer than 8 bytes after the
// last box) or "more" (what follows the MAP_BOXES boxes drawn). A file that
// holds no box and begins as another format does is one band, "other", with
// the format's name as the program reports it.
std::string other_format_band(const FileView& file, bool first_is_box) {
  const std::uint64_t end = file.size();
  if (end == 0) return {};
  // As the program judges it: no box at the start, or one whose type is not
  // printable and which spans the whole file.
  if (first_is_box) {
    const auto header = file.header(0);
    const auto printable = [](std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == 0xA9; };
    if (!header || header->size != end ||
        std::all_of(header->type.begin(), header->type.end(), printable)) {
      return {};
    }
  }
  const std::uint64_t length = std::min<std::uint64_t>(end, SIGNATURE_BYTES);
  const auto format = other_format(file.bytes(0, length), length == end);
  if (!format) return {};
  std::string out = "{\"record\":\"other\",\"offset\":0,\"size\":" + std::to_string(end) +
                    ",\"format\":" + json_string(*format) + "}\n";
  return out;
}

std::string top_level_map(const FileView& file) {
  std::string out;
  const auto record = [&](std::string_view kind, std::uint64_t pos, std::uint64_t size,
                          const BoxHeader* header) {
    out += "{\"record\":\"";
    out.append(kind).append("\",\"offset\":").append(std::to_string(pos));
    out.append(",\"size\":").append(std::to_string(size));
    if (header != nullptr) {
      out.append(",\"type\":");
      append_json_type(out, header->type);
      out.append(",\"declared_size\":").append(std::to_string(header->size));
      out.append(",\"header_length\":").append(std::to_string(header->header_length));
    }
    out += "}\n";
  };
  const std::uint64_t end = file.size();
  BoxCursor boxes(file, 0, end);
  std::uint64_t next = 0;  // where the box after the last one drawn starts
  for (std::size_t count = 0; next < end; ++count) {
    if (count == MAP_BOXES) return record("more", next, end - next, nullptr), out;
    const auto box = boxes.next();
    if (!box && count == 0) {
      if (std::string other = other_format_band(file, false); !other.empty()) return other;
    }
    if (!box) break;
    if (count == 0 && box->end() == end) {
      if (std::string other = other_format_band(file, true); !other.empty()) return other;
    }
    record("top", box->offset, box->header.size, &box->header);
    next = box->end();
  }
  const CursorStop& stop = boxes.stop();
  const std::uint64_t rest = end - std::min(end, stop.offset);
  switch (stop.reason) {
    case StopReason::end_of_range: break;
    case StopReason::header_cut: record("rest", stop.offset, rest, nullptr); break;
    case StopReason::wide_size_cut:
    case StopReason::size_below_header:
    case StopReason::zero_size: record("broken", stop.offset, rest, nullptr); break;
    case StopReason::past_range: record("past_end", stop.offset, rest, &*stop.header); break;
  }
  return out;
}

}  // namespace

// One file's listing, as the page gets it.
struct PageListing {
  std::string text;     // the bytes of `boxwalk NAME` (with --all: `boxwalk --all NAME`)
  std::string records;  // JSON Lines: the listing's records, as --json writes them
  std::string labels;   // one JSON string a line: each record's line as a tree shows it
  std::string map;      // JSON Lines: the top-level boxes, for the map
  std::string summary;  // the record of `boxwalk --summary --json NAME`, with its line feed
  // JSON Lines: the records of `boxwalk --check --json --verbose NAME`, its
  // check record then a finding record each.
  std::string check;
  // What the program would write to standard error ("[boxwalk] ERROR: read: ..."
  // or "[boxwalk] fatal: ..."), without its line feed; empty after a listing.
  std::string error;
  std::uint64_t shown = 0;     // records kept in `text` and `records`
  std::uint64_t left_out = 0;  // records of a long listing past what is kept
};

namespace {

PageListing* finish(PageListing* listing, const PagePrinter& printer) {
  listing->text = printer.text();
  listing->records = printer.records();
  listing->labels = printer.labels();
  listing->shown = printer.shown();
  listing->left_out = printer.left_out();
  return listing;
}

// One file's listing into `listing`: see boxwalk_list.
PageListing* list_page(PageListing* listing, const char* name, double size, int all) {
  const Mode mode = all != 0 ? Mode::all : Mode::plain;
  // The summary is collected from the records of --all: from the listing
  // itself when it is one, else from a listing of its own.
  SummaryCollector collector;
  PagePrinter printer(mode, nullptr);
  const std::string_view path = name;
  PageSource source(static_cast<std::uint64_t>(size));
  // The summary's sums (and its health's rules) read the sample tables after the walk.
  const AfterWalk tables = [&collector](ByteSource& file) { collector.read_tables(file); };
  // With --all the summary and the rules gather from the walk, and the rules'
  // findings are shown at their boxes, as the program shows them.
  RuleChecker rules;
  BothPrinters gathered(collector, rules);
  const AfterWalk found = [&](ByteSource& file) {
    collector.read_tables(file);
    rules.read_tables(file);
    tell_findings(rules.take(), printer);
  };
  printer.file_opened(path);
  collector.file_opened(path);
  rules.file_opened(path);
  ListResult result = mode == Mode::all ? list_source(path, source, printer, mode, &found, &gathered)
                                        : list_source(path, source, printer, mode);
  if (mode != Mode::all && result.outcome == ListResult::Outcome::listed) {
    collector.file_opened(path);
    const ListResult summary_pass = list_source(path, source, collector, Mode::all, &tables);
    if (summary_pass.outcome == ListResult::Outcome::shrank) result = summary_pass;
  }
  if (result.outcome == ListResult::Outcome::shrank) {
    // A slice the browser could not read: the program's words for a file it
    // cannot read, with the browser's reason.
    char why[512] = {};
    boxwalk_read_error(why, sizeof why);
    result = {ListResult::Outcome::unreadable, std::string("read: ") + why};
    printer.file_failed(path, result.error);
  }
  if (mode == Mode::all && result.outcome == ListResult::Outcome::unreadable) {
    collector.file_failed(path, result.error);
  }
  // As --summary writes it for a file it could list, and for one it could not
  // read; --check's records from the same walk (the summary's health is its verdict).
  const Summary summary = collector.take();
  write_summary_json(listing->summary, summary);
  std::ostringstream check;
  write_check(check, true, true, path, summary.verdict,
              result.outcome == ListResult::Outcome::listed ? std::nullopt
                                                            : std::optional<std::string>(result.error));
  listing->check = check.str();
  if (result.outcome != ListResult::Outcome::listed) {
    listing->error = result_line(result, "");
    listing->error.pop_back();  // the line feed
    return finish(listing, printer);
  }
  try {
    // The map reads the top-level headers as the listing does, by slices.
    SourceReads reads(source);
    listing->map = top_level_map(FileView(reads));
  } catch (const SourceFailed&) {
    listing->error = std::string(FILE_SHRANK_LINE.substr(0, FILE_SHRANK_LINE.size() - 1));
  }
  return finish(listing, printer);
}

// A part of a listing: see boxwalk_part.
const std::string& page_part(const PageListing* listing, int part) {
  switch (part) {
    case 0: return listing->text;
    case 1: return listing->records;
    case 3: return listing->labels;
    case 4: return listing->map;
    case 5: return listing->summary;
    case 6: return listing->check;
    default: return listing->error;
  }
}

}  // namespace
}  // namespace boxwalk

extern "C" {

// Lists the file of `size` bytes that the worker reads, under the name `name`
// (UTF-8), in the mode of --all when `all` is not 0. The caller frees the
// result with boxwalk_free. Whatever stops the listing reaches the page as the
// program would say it.
EMSCRIPTEN_KEEPALIVE boxwalk::PageListing* boxwalk_list(const char* name, double size,
                                                        int all) {
  using boxwalk::PageListing;
  auto* listing = new (std::nothrow) PageListing;
  if (listing == nullptr) return nullptr;
  try {
    return boxwalk::list_page(listing, name, size, all);
  } catch (const std::bad_alloc&) {
    *listing = PageListing{};
    listing->error = "[boxwalk] fatal: out of memory";
  } catch (...) {
    *listing = PageListing{};
    listing->error = "[boxwalk] fatal: the listing stopped";
  }
  return listing;
}

// The parts of a listing: 0 the text, 1 the records, 2 the error, 3 the
// records' labels, 4 the map's records, 5 the summary record, 6 the check's records.
EMSCRIPTEN_KEEPALIVE const char* boxwalk_part(const boxwalk::PageListing* listing, int part) {
  return boxwalk::page_part(listing, part).data();
}
EMSCRIPTEN_KEEPALIVE std::size_t boxwalk_part_length(const boxwalk::PageListing* listing,
                                                     int part) {
  return boxwalk::page_part(listing, part).size();
}

// Records of the listing kept (0) and left out (1): see PagePrinter.
EMSCRIPTEN_KEEPALIVE double boxwalk_count(const boxwalk::PageListing* listing, int which) {
  return static_cast<double>(which == 0 ? listing->shown : listing->left_out);
}

EMSCRIPTEN_KEEPALIVE void boxwalk_free(boxwalk::PageListing* listing) { delete listing; }

}  // extern "C"

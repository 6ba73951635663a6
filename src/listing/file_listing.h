// file_listing.h: one file's listing: the banner, the reads (positioned reads
// of a file, or one pass over a stream) and what came of it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "bytes/box.h"
#include "records/records.h"
#include "platform/platform.h"
#include "bytes/reads.h"

namespace boxwalk {

// The most of a listing held in memory while its file is walked once: a longer
// one is walked again (list_source). A few hundred KiB is what a file's listing
// takes without sample-by-sample boxes; a larger bound would add a megabyte to
// the memory of every long listing (thousands of fragments with --all).
inline constexpr std::size_t HELD_LISTING_LIMIT = std::size_t{256} << 10;

// What came of listing one file. Only the caller writes about it: `run` the
// ERROR and fatal lines and the exit status, the page its own error line.
struct ListResult {
  enum class Outcome {
    listed,
    unreadable,     // could not be read: `error` is "read: {why}" ("read: out of memory"
                    // when the bytes the listing needs cannot be held)
    shrank,         // the file shrank (or its volume went away) while it was listed
    out_of_memory,  // memory ran out while it was listed, after its Size line
    passed_over,    // the listing needed bytes of a stream it had passed over (never expected)
  };
  Outcome outcome = Outcome::listed;
  std::string error;
  bool operator==(const ListResult&) const = default;
};

// What reads a file's sample tables again once its walk is over (the
// summary's sums, the conformance rules), in windows rather than whole: it is
// handed the file's bytes. A file is read again through its ByteSource (a
// small file held whole, from memory); a stream read once keeps its sample
// tables while it is walked (FileReads::read_later), so that a pipe costs the
// memory of its tables, as its listing always has. A read the file cannot do
// (it shrank) ends the listing as one the walk makes would.
using AfterWalk = std::function<void(ByteSource& file)>;

// A listing that shows what is found from the whole file (the rules' findings,
// Printer::findings) is handed `facts` too: a printer told the records of one
// walk, the printed one when the listing is held (a tee, at no cost of a walk)
// or else the silent one; `after` then runs once that walk is over and before
// any line of `out` is written, so that what it finds can be placed among
// them; `out`'s listing is ended with release(true). Without `facts`, `after`
// runs after the printed walk.

// Tells each record to two printers, `facts` first (a listing's printer and
// the one that gathers facts from it); walks as `out` has the listing walk.
class BothPrinters final : public Printer {
 public:
  BothPrinters(Printer& out, Printer& facts) : out_(out), facts_(facts) {}
  void findings(std::span<const FindingRecord> found) override { out_.findings(found); }
  bool hold(std::size_t limit) override { return out_.hold(limit) && facts_.hold(limit); }
  void release(bool write) override {
    out_.release(write);
    facts_.release(write);
  }
  void file_opened(std::string_view path) override { both([&](Printer& p) { p.file_opened(path); }); }
  void file_read(std::string_view path, std::uint64_t size) override {
    both([&](Printer& p) { p.file_read(path, size); });
  }
  void file_failed(std::string_view path, std::string_view error) override {
    both([&](Printer& p) { p.file_failed(path, error); });
  }
  void next_file() override { both([&](Printer& p) { p.next_file(); }); }
  void moov_box(const BoxRecord& box) override { both([&](Printer& p) { p.moov_box(box); }); }
  void container(const BoxRecord& box, bool skips_vfh) override {
    both([&](Printer& p) { p.container(box, skips_vfh); });
  }
  void leaf(const BoxRecord& box, const ByteRun& payload) override {
    both([&](Printer& p) { p.leaf(box, payload); });
  }
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override {
    both([&](Printer& p) { p.decoded(box, values); });
  }
  void entry(const EntryRecord& entry) override { both([&](Printer& p) { p.entry(entry); }); }
  void item(const ItemRecord& item) override { both([&](Printer& p) { p.item(item); }); }
  void freeform(const FreeformRecord& item) override { both([&](Printer& p) { p.freeform(item); }); }
  void key(const KeyRecord& key) override { both([&](Printer& p) { p.key(key); }); }
  void xtra_tag(const XtraRecord& tag) override { both([&](Printer& p) { p.xtra_tag(tag); }); }
  void report(const ReportRecord& report) override { both([&](Printer& p) { p.report(report); }); }
  bool zero_size_malformed() const override { return out_.zero_size_malformed(); }

 private:
  template <class Call>
  void both(Call call) {
    call(facts_);
    call(out_);
  }
  Printer& out_;
  Printer& facts_;
};

// The line standard error gets for `result` (empty for a listed file):
// "[boxwalk] ERROR: {file}{error}" for an unreadable file, `file` naming it
// ("{path}: ") or empty; a fatal line otherwise. Each ends in a line feed.
std::string result_line(const ListResult& result, std::string_view file);

// The exit status a result calls for: 0 listed, 1 unreadable, 2 otherwise (the
// run ends there).
int result_status(const ListResult& result);

// Tells `out` the file is opened, opens it ("-" is standard input), tells its
// size and lists it (walk_file); on failure tells `out` (file_failed) for an
// unreadable file, and returns what happened.
// `after`, when given, reads the file again after the walk that prints.
ListResult list_file(const NativeChar* path, Printer& out, Mode mode = Mode::plain,
                     const AfterWalk* after = nullptr, Printer* facts = nullptr);

// The file that `source` reads, once it is open and `out` told so (file_opened):
// tells its size and lists it, reading only what the listing looks at. Bytes
// that cannot be held make it unreadable before its Size line. A file walks
// once, its listing held by `out` (Printer::hold) until the walk has read all it
// needs; only a listing longer than HELD_LISTING_LIMIT, or a printer that cannot
// hold one, costs a silent walk and then the printed one.
ListResult list_source(std::string_view path, ByteSource& source, Printer& out,
                       Mode mode = Mode::plain, const AfterWalk* after = nullptr,
                       Printer* facts = nullptr);

// The same for a stream read once: it is read to its end before its size is
// told, keeping only what the listing needs.
ListResult list_stream(std::string_view path, ByteStream& stream, Printer& out,
                       Mode mode = Mode::plain, const AfterWalk* after = nullptr,
                       Printer* facts = nullptr);

}  // namespace boxwalk

// check.h: --check: whether each file is whole, and the first thing wrong
// with it, read from the --all listing.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "rules/rules.h"

namespace boxwalk {

// The first thing wrong with a file: its kind (a report's JSON name, "cut",
// "overrun" or "second_moov"), where it is in the file, and the words of a check line.
struct Problem {
  std::string_view kind;
  std::uint64_t offset = 0;
  std::string text;  // ends with " @ {offset}"
  // A file that begins with another format's signature: that format's name
  // ("JPEG image"); empty otherwise.
  std::string other_format;
};

// What --check makes of one file. `other`: another format, which a folder of
// MP4 files may hold beside them, and so not counted against the run.
enum class CheckStatus { ok, other, damaged, unreadable };

// Whether `path` ends in a name an MP4, QuickTime, 3GPP or HEIF file goes by
// (.mp4 .m4a .m4v .m4b .mov .3gp .3g2 .heic .heif .avif .hif .mp4v .f4v .m4p,
// in any case): a file named so that holds another format is damaged.
bool named_as_mp4(std::string_view path);

// The status of a file at `path` whose listing found `problem` first, or
// which could not be read (`unreadable`).
CheckStatus check_status(std::string_view path, const std::optional<Problem>& problem,
                         bool unreadable);

// The problem a report states.
Problem problem_of(const ReportRecord& report);

// Takes the records of a --all listing and keeps the first problem: the first
// report, box that reaches past what holds it, or second moov, whichever comes
// first in the listing; a diagnosis of the same box (that the file was cut
// there) in place of its malformed report or its cut. Failing those, the first
// damage an item box or item line states (kind "item").
class ProblemRecorder final : public Printer {
 public:
  const std::optional<Problem>& first() const { return first_ ? first_ : faulty_item_; }

  // What it keeps is its output: a held listing is the listing.
  bool hold(std::size_t) override { return true; }
  void release(bool write) override {
    if (write) return;
    first_.reset();
    faulty_item_.reset();
  }
  void file_opened(std::string_view) override {
    first_.reset();
    faulty_item_.reset();
  }
  void file_read(std::string_view, std::uint64_t) override {}
  void file_failed(std::string_view, std::string_view) override {}
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord& box, bool skips_vfh) override;
  void leaf(const BoxRecord& box, const ByteRun&) override { box_seen(box); }
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override;
  void entry(const EntryRecord& entry) override;
  void item(const ItemRecord& item) override { box_seen(item.box); }
  void freeform(const FreeformRecord& item) override { box_seen(item.box); }
  void key(const KeyRecord&) override {}
  void xtra_tag(const XtraRecord&) override {}
  void report(const ReportRecord& report) override;

 private:
  // A box that reaches past what holds it is a problem ("cut" or "overrun").
  void box_seen(const BoxRecord& box);
  void keep(Problem problem);
  std::optional<Problem> first_;
  // The first item box or item line that states damage: told only when
  // nothing else is, since a cut or broken box says more about the file.
  std::optional<Problem> faulty_item_;
};

// What --check makes of a file's records: the first problem of its structure
// (ProblemRecorder) and the findings of the rules (RuleChecker).
struct Verdict {
  std::optional<Problem> problem;  // the structure's, else the first error a rule found
  std::vector<Finding> findings;  // as listed
  std::uint64_t warnings = 0;      // all of them, listed or not
};

// Both recorders over one walk.
class CheckRecorder final : public Printer {
 public:
  // The verdict of the file listed last.
  Verdict take();
  // Its sample tables, read after its walk (the listing's AfterWalk).
  void read_tables(ByteSource& file) { rules_.read_tables(file); }

  bool hold(std::size_t limit) override { return problems_.hold(limit) && rules_.hold(limit); }
  void release(bool write) override {
    problems_.release(write);
    rules_.release(write);
  }
  void file_opened(std::string_view path) override {
    problems_.file_opened(path);
    rules_.file_opened(path);
  }
  void file_read(std::string_view path, std::uint64_t size) override { rules_.file_read(path, size); }
  void file_failed(std::string_view, std::string_view) override {}
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord& box, bool skips_vfh) override {
    problems_.container(box, skips_vfh);
    rules_.container(box, skips_vfh);
  }
  void leaf(const BoxRecord& box, const ByteRun& payload) override {
    problems_.leaf(box, payload);
    rules_.leaf(box, payload);
  }
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override {
    problems_.decoded(box, values);
    rules_.decoded(box, values);
  }
  void entry(const EntryRecord& entry) override {
    problems_.entry(entry);
    rules_.entry(entry);
  }
  void item(const ItemRecord& item) override {
    problems_.item(item);
    rules_.item(item);
  }
  void freeform(const FreeformRecord& item) override {
    problems_.freeform(item);
    rules_.freeform(item);
  }
  void key(const KeyRecord& record) override { rules_.key(record); }
  void xtra_tag(const XtraRecord&) override {}
  void report(const ReportRecord& report) override {
    problems_.report(report);
    rules_.report(report);
  }

 private:
  ProblemRecorder problems_;
  RuleChecker rules_;
};

// The words after "{path}: " of a readable file's check line: "ok", "ok, 1
// warning", "ok, 2 warnings", "damaged: {problem}" or "other format: {format}".
std::string verdict_words(std::string_view path, const Verdict& verdict);

// Writes the check line of one file: "{path}: ok" (", N warnings" when a rule
// warns), "{path}: other format: {format}", "{path}: damaged: {problem}" or
// "{path}: unreadable: {error}", or with `json` its record:
// {"record":"check","path":...,"status":"ok"|"other"|"damaged"|"unreadable",
// and for another format "format", for a damaged file "problem" (its kind,
// "rule" when a rule found it, then "rule" names it), "offset" and "message"
// (the words), for an unreadable one "error"; "warnings" when any}. With
// `verbose` (text) a line per finding follows: "{path}: {severity} {rule} @
// {offset}: {message}"; with `json` a finding record each, always:
// {"record":"finding","path":...,"severity":...,"rule":...,"offset":...,
// "message":...}. Returns the file's status (check_status).
CheckStatus write_check(std::ostream& out, bool json, bool verbose, std::string_view path,
                        const Verdict& verdict, const std::optional<std::string>& error);

}  // namespace boxwalk

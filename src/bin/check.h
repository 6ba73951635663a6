// check.h: --check: whether each file is whole, and the first thing wrong
// with it, read from the --all listing.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "print/records.h"

namespace boxwalk {

// The first thing wrong with a file: its kind (a report's JSON name, "cut",
// "overrun" or "second_moov"), where it is in the file, and the words of a check line.
struct Problem {
  std::string_view kind;
  std::uint64_t offset = 0;
  std::string text;  // ends with " @ {offset}"
};

// The problem a report states.
Problem problem_of(const ReportRecord& report);

// Takes the records of a --all listing and keeps the first problem: the first
// report, box that reaches past what holds it, or second moov, whichever comes
// first in the listing; a diagnosis of the same box (that the file was cut
// there) in place of its malformed report or its cut.
class ProblemRecorder final : public Printer {
 public:
  const std::optional<Problem>& first() const { return first_; }

  // What it keeps is its output: a held listing is the listing.
  bool hold(std::size_t) override { return true; }
  void release(bool write) override {
    if (!write) first_.reset();
  }
  void file_opened(std::string_view) override { first_.reset(); }
  void file_read(std::string_view, std::uint64_t) override {}
  void file_failed(std::string_view, std::string_view) override {}
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord& box, bool skips_vfh) override;
  void leaf(const BoxRecord& box, const ByteRun&) override { box_seen(box); }
  void decoded(const BoxRecord& box, std::span<const DecodedValue>) override { box_seen(box); }
  void entry(const EntryRecord&) override {}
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
};

// Writes the check line of one file: "{path}: ok", "{path}: damaged: {problem}"
// or "{path}: unreadable: {error}", or with `json` its record:
// {"record":"check","path":...,"status":"ok"|"damaged"|"unreadable", and for a
// damaged file "problem" (its kind), "offset" and "message" (the words), for an
// unreadable one "error"}.
void write_check(std::ostream& out, bool json, std::string_view path,
                 const std::optional<Problem>& problem, const std::optional<std::string>& error);

}  // namespace boxwalk

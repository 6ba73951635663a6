// check.cpp: --check: whether each file is whole, and the first thing wrong with it.
#include "check/check.h"

#include <algorithm>
#include <string>

#include "walk/box_types.h"
#include "print/json_printer.h"
#include "text/text.h"
#include "print/text_printer.h"

namespace boxwalk {

namespace {

// Counts with their unit, singular only for one: 1 gives "1 byte", while 0 and 37 give "0 bytes"
// and "37 bytes".
std::string bytes_text(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

// Only a not_mp4 report fills other_format, from the format it names. That field being non-empty
// is what check_status and CheckRecorder::take treat as another format.
Problem problem_of(const ReportRecord& report) {
  const ReportForm form = report_form(report.kind);
  return {form.word, report.file_offset,
          report_text(form.problem, report) + " @ " + std::to_string(report.file_offset),
          report.kind == ReportRecord::Kind::not_mp4 ? std::string(report.format) : std::string()};
}

bool named_as_mp4(std::string_view path) {
  static constexpr std::string_view NAMES[] = {".mp4", ".m4a", ".m4v", ".m4b", ".mov",
                                               ".3gp", ".3g2", ".heic", ".heif", ".avif",
                                               ".hif", ".mp4v", ".f4v", ".m4p"};
  // Only the path's ASCII capitals are lowered, since every name is already lower-case, so
  // "Clip.MOV" matches ".mov".
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string_view name : NAMES) {
    // A path shorter than a name cannot end with it, and the subtraction below would wrap.
    if (path.size() < name.size()) continue;
    const std::string_view end = path.substr(path.size() - name.size());
    if (std::equal(end.begin(), end.end(), name.begin(),
                   [&](char a, char b) { return lower(a) == b; })) {
      return true;
    }
  }
  return false;
}

CheckStatus check_status(std::string_view path, const std::optional<Problem>& problem,
                         bool unreadable) {
  // Unreadable wins over any problem. A file with another format's signature counts as other only
  // when its name does not claim MP4, so "photo.jpg" holding a JPEG is other, but "clip.mp4"
  // holding one is damaged.
  if (unreadable) return CheckStatus::unreadable;
  if (!problem) return CheckStatus::ok;
  if (!problem->other_format.empty() && !named_as_mp4(path)) return CheckStatus::other;
  return CheckStatus::damaged;
}

void ProblemRecorder::box_seen(const BoxRecord& box) {
  // Missing 0 means the box fits what holds it. Otherwise the text names the box and its holder's
  // path (the path without its last element), and 1 missing byte reads "reaches 1 byte past the
  // end of".
  if (box.missing == 0) return;
  const std::string what = type_text(box.type) + path_inside(box.path.first(box.path.size() - 1)) +
                           " reaches " + bytes_text(box.missing) + " past the end of ";
  // Past the file's end, the file was cut; past a container's end inside the file, it is an
  // overrun.
  if (box.past_file_end) {
    keep({"cut", box.offset, "cut: " + what + "the file @ " + std::to_string(box.offset), {}});
  } else {
    keep({"overrun", box.offset, what + "its container @ " + std::to_string(box.offset), {}});
  }
}

void ProblemRecorder::container(const BoxRecord& box, bool) {
  box_seen(box);
  // The second moov is kept after box_seen, so for a moov that is both cut and ignored, the cut is
  // held and the second_moov is dropped.
  if (box.ignored) {
    keep({"second_moov", box.offset,
          "second moov, which players pass over @ " + std::to_string(box.offset), {}});
  }
}

void ProblemRecorder::decoded(const BoxRecord& box, std::span<const DecodedValue> values) {
  box_seen(box);
  // Only the first item problem is held; the first field named problem in any value wins.
  if (faulty_item_) return;
  for (const DecodedValue& value : values) {
    for (const Field& field : value.fields) {
      if (field.name != "problem") continue;
      faulty_item_ = Problem{"item", box.offset, type_text(box.type) + path_inside(box.path.first(box.path.size() - 1)) +
                                                     ": " + field.text + " @ " + std::to_string(box.offset), {}};
      return;
    }
  }
}

void ProblemRecorder::entry(const EntryRecord& entry) {
  if (!entry.damaged || faulty_item_) return;
  std::string item, problem;
  for (const Field& field : entry.fields) {
    // The first item field and the first problem field are used; either may be absent, which
    // leaves its part of the text empty.
    if (field.name == "item" && item.empty()) item = "item " + std::to_string(field.number) + ": ";
    if (field.name == "problem" && problem.empty()) problem = field.text;
  }
  faulty_item_ = Problem{"item", entry.offset, item + problem + " @ " + std::to_string(entry.offset), {}};
}

void ProblemRecorder::report(const ReportRecord& report) { keep(problem_of(report)); }

// The first problem stays unless it is malformed or cut and a file_cut comes at the same offset.
// So malformed @ 500 then file_cut @ 500 keeps file_cut, while file_cut @ 600 is dropped.
void ProblemRecorder::keep(Problem problem) {
  // A diagnosis right after the malformed report of the same box says more.
  if (!first_ || ((first_->kind == "malformed" || first_->kind == "cut") &&
                   problem.kind == "file_cut" && first_->offset == problem.offset)) {
    first_ = std::move(problem);
  }
}

namespace {

const Finding* first_error(const std::vector<Finding>& findings) {
  // Scans in listed order and returns the earliest error; it returns null when there are only
  // warnings or nothing.
  for (const Finding& f : findings) {
    if (f.severity == Severity::error) return &f;
  }
  return nullptr;
}

void append_text(std::string& line, std::string_view text) {
  append_json_string(line, Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The path as a JSON member, with its raw bytes beside it when it is not UTF-8.
void append_path(std::string& line, std::string_view path) {
  line.append("\"path\":");
  const Bytes path_bytes(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
  if (!append_json_string(line, path_bytes)) {
    line.append(",\"path_hex\":\"");
    append_hex(line, path_bytes, "");
    line.append("\"");
  }
}

}  // namespace

Verdict CheckRecorder::take() {
  Findings found = rules_.take();
  Verdict verdict{problems_.first(), std::move(found.listed), found.warnings};
  // A file that is another format has no rules to break.
  if (verdict.problem && !verdict.problem->other_format.empty()) {
    verdict.findings.clear();
    verdict.warnings = 0;
  }
  // Only without a structural problem does a rule's first error become the problem, as kind "rule"
  // with text "{rule}: {message} @ {offset}".
  if (!verdict.problem) {
    if (const Finding* error = first_error(verdict.findings)) {
      verdict.problem = Problem{"rule", error->offset,
                                std::string(error->rule) + ": " + error->message + " @ " + std::to_string(error->offset),
                                {}};
    }
  }
  return verdict;
}

std::string verdict_words(std::string_view path, const Verdict& verdict) {
  // Passes false for unreadable, since a verdict comes from a readable listing. The ok and
  // unreadable cases fall through to the warning count, so 1 warning gives "ok, 1 warning".
  switch (check_status(path, verdict.problem, false)) {
    case CheckStatus::other: return "other format: " + verdict.problem->other_format;
    case CheckStatus::damaged: return "damaged: " + verdict.problem->text;
    case CheckStatus::ok:
    case CheckStatus::unreadable: break;
  }
  const std::uint64_t warnings = verdict.warnings;
  if (warnings == 0) return "ok";
  return "ok, " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
}

CheckStatus write_check(std::ostream& out, bool json, bool verbose, std::string_view path,
                        const Verdict& verdict, const std::optional<std::string>& error) {
  const std::optional<Problem>& problem = verdict.problem;
  const CheckStatus status = check_status(path, problem, error.has_value());
  // An unreadable file lists no findings, in text or JSON, whatever the verdict holds.
  const std::span<const Finding> findings =
      status == CheckStatus::unreadable ? std::span<const Finding>() : std::span<const Finding>(verdict.findings);
  if (!json) {
    std::string line(path);
    if (status == CheckStatus::unreadable) {
      line.append(": unreadable: ").append(*error);
    } else {
      line.append(": ").append(verdict_words(path, verdict));
    }
    write_line(out, line + "\n");
    if (verbose) {
      for (const Finding& f : findings) {
        line.assign(path).append(": ").append(severity_name(f.severity)).append(" ").append(f.rule);
        line.append(" @ ").append(std::to_string(f.offset)).append(": ").append(f.message).append("\n");
        write_line(out, line);
      }
    }
    return status;
  }
  std::string line = "{\"record\":\"check\",";
  append_path(line, path);
  if (status == CheckStatus::unreadable) {
    line.append(",\"status\":\"unreadable\",\"error\":");
    append_text(line, *error);
  } else if (status == CheckStatus::other) {
    line.append(",\"status\":\"other\",\"format\":");
    append_text(line, problem->other_format);
  } else if (status == CheckStatus::damaged) {
    line.append(",\"status\":\"damaged\",\"problem\":\"").append(problem->kind).append("\"");
    // The rule name is found again as the first error finding, the same one take used when the
    // problem came from a rule.
    if (problem->kind == "rule") {
      if (const Finding* f = first_error(verdict.findings)) line.append(",\"rule\":\"").append(f->rule).append("\"");
    }
    line.append(",\"offset\":").append(std::to_string(problem->offset)).append(",\"message\":");
    append_text(line, problem->text);
  } else {
    line.append(",\"status\":\"ok\"");
  }
  // Warnings appear only for a readable file with at least one, so an ok file without warnings
  // carries its status alone.
  if (status != CheckStatus::unreadable && verdict.warnings > 0) {
    line.append(",\"warnings\":").append(std::to_string(verdict.warnings));
  }
  write_line(out, line + "}\n");
  // JSON lists each finding whether or not verbose is set.
  for (const Finding& f : findings) {
    line.assign("{\"record\":\"finding\",");
    append_path(line, path);
    line.append(",\"severity\":\"").append(severity_name(f.severity)).append("\",\"rule\":\"");
    line.append(f.rule).append("\",\"offset\":").append(std::to_string(f.offset)).append(",\"message\":");
    append_text(line, f.message);
    write_line(out, line + "}\n");
  }
  return status;
}

}  // namespace boxwalk

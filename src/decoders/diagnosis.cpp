// diagnosis.cpp: why the top-level scan of a file ended where it did.
#include "decoders/diagnosis.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "decoders/signature.h"
#include "dump.h"

namespace boxwalk {

namespace {

// Types that stand at the top level of real files: one of them reaching past
// the end of the file means the file lost its end; any other type there means
// bytes that are not a box at all.
constexpr std::array<std::string_view, 14> TOP_LEVEL_TYPES = {
    "ftyp", "moov", "mdat", "moof", "mfra", "meta", "free", "skip",
    "wide", "uuid", "sidx", "styp", "pdin", "udta"};

ReportRecord top_report(ReportRecord::Kind kind, std::uint64_t pos) {
  ReportRecord report;
  report.kind = kind;
  report.offset = report.file_offset = pos;
  return report;
}

}  // namespace

TopLevelScan::TopLevelScan(const FileView& file) {
  const std::uint64_t length = std::min<std::uint64_t>(file.end(), SIGNATURE_BYTES);
  if (file.holds(0, length)) head = file.bytes(0, length);
}

void TopLevelScan::saw(const FileView& file, std::uint64_t pos, const BoxHeader& header) {
  const std::optional<std::string> type = file.type(pos);
  if (type == "moov") moov_seen = true;
  if (type == "meta") meta_seen = true;
  if (type == "mdat" && add_saturating(pos, header.size) == file.size()) open_mdat = pos;
}

std::optional<Overrun> salvage_top_level(const FileView& file, std::uint64_t pos,
                                         const TopLevelScan& scan) {
  if (pos == 0 && other_format(scan.head, scan.head.size() == file.size())) return std::nullopt;
  // Any other type there is bytes that are not a box at all.
  const std::string type = file.type(pos).value_or("");
  if (std::find(TOP_LEVEL_TYPES.begin(), TOP_LEVEL_TYPES.end(), type) == TOP_LEVEL_TYPES.end()) {
    return std::nullopt;
  }
  const auto declared = file.header(pos);
  return declared ? salvage(file, pos, *declared, file.end(), true) : std::nullopt;
}

void report_file_cut(const BoxRecord& box, Printer& out) {
  ReportRecord cut = top_report(ReportRecord::Kind::file_cut, box.offset);
  cut.size = box.missing;
  cut.type = box.type;
  out.report(cut);
}

void report_top_level_end(const FileView& file, std::uint64_t pos, const TopLevelScan& scan,
                          Printer& out) {
  const std::uint64_t end = file.end();
  if (pos == 0) {
    if (const auto format = other_format(scan.head, scan.head.size() == file.size())) {
      ReportRecord report = top_report(ReportRecord::Kind::not_mp4, 0);
      report.format = *format;
      out.report(report);
      return;
    }
    if (end == 0) {
      out.report(top_report(ReportRecord::Kind::empty_file, 0));
      return;
    }
  }
  if (pos < end && !fits(end, pos, 8)) {
    ReportRecord report = top_report(ReportRecord::Kind::trailing_bytes, pos);
    report.size = end - pos;
    out.report(report);
  } else if (pos < end) {
    const auto declared = file.header(pos);
    ReportRecord report = top_report(ReportRecord::Kind::malformed, pos);
    report.size = declared ? declared->size : 1;  // 1: its 64-bit size is cut off
    out.report(report);
    return;
  }
  if (!scan.moov_seen && !scan.meta_seen && scan.open_mdat) {
    out.report(top_report(ReportRecord::Kind::not_finalised, *scan.open_mdat));
  }
}

}  // namespace boxwalk

// diagnosis.cpp: why the top-level scan of a file ended where it did.
#include "listing/diagnosis.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "decoders/registry.h"
#include "walk/box_types.h"
#include "listing/signature.h"

namespace boxwalk {

namespace {

ReportRecord top_report(ReportRecord::Kind kind, std::uint64_t pos) {
  ReportRecord report;
  report.kind = kind;
  report.offset = report.file_offset = pos;
  return report;
}

}  // namespace

TopLevelScan::TopLevelScan(const FileView& file) {
  const std::uint64_t length = std::min<std::uint64_t>(file.size(), SIGNATURE_BYTES);
  if (!file.holds(0, length)) return;
  const Bytes first = file.bytes(0, length);
  head.assign(first.begin(), first.end());
}

void TopLevelScan::saw(const FileView& file, std::uint64_t pos, const BoxHeader& header) {
  if (header.type == "moov"_4cc) moov_seen = true;
  if (header.type == "meta"_4cc) meta_seen = true;
  if (header.type == "moof"_4cc) moof_seen = true;
  if (header.type == "mdat"_4cc && add_saturating(pos, header.size) == file.size()) open_mdat = pos;
}

std::optional<Overrun> salvage_top_level(const FileView& file, const CursorStop& stop,
                                         const TopLevelScan& scan) {
  if (stop.offset == 0 && other_format(scan.head, scan.head.size() == file.size())) {
    return std::nullopt;
  }
  // Only a type that stands at the top level of real files means the file lost
  // its end; any other type there is bytes that are not a box at all.
  if (!stop.header || !box_type(stop.header->type, FourCC{}).top_level) return std::nullopt;
  return salvage(file, stop, file.size(), true);
}

bool report_no_box(const FileView& file, const TopLevelScan& scan, Printer& out) {
  const auto header = file.header(0);
  // A box that ends before the file does is followed by more, which are listed:
  // one damaged type does not make the file no MP4.
  if (!header || header->size != file.size()) return false;
  const auto printable = [](std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == 0xA9; };
  if (std::all_of(header->type.begin(), header->type.end(), printable)) return false;
  if (const auto format = other_format(scan.head, scan.head.size() == file.size())) {
    ReportRecord report = top_report(ReportRecord::Kind::not_mp4, 0);
    report.format = *format;
    out.report(report);
    return true;
  }
  ReportRecord report = top_report(ReportRecord::Kind::malformed, 0);
  report.size = file.u32(0) == 0u ? 0 : header->size;
  out.report(report);
  return true;
}

void report_file_cut(const BoxRecord& box, Printer& out) {
  ReportRecord cut = top_report(ReportRecord::Kind::file_cut, box.offset);
  cut.size = box.missing;
  cut.type = box.type;
  out.report(cut);
}

void report_top_level_end(const FileView& file, const CursorStop& stop, const TopLevelScan& scan,
                          Printer& out) {
  const std::uint64_t end = file.size();
  const std::uint64_t pos = stop.reason == StopReason::end_of_range ? end : stop.offset;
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
  if (stop.reason == StopReason::header_cut) {
    ReportRecord report = top_report(ReportRecord::Kind::trailing_bytes, pos);
    report.size = end - pos;
    out.report(report);
  } else if (stop.reason != StopReason::end_of_range) {
    ReportRecord report = top_report(ReportRecord::Kind::malformed, pos);
    report.size = stop.header ? stop.header->size : 1;  // 1: its 64-bit size is cut off
    out.report(report);
    return;
  }
  if (!scan.moov_seen && !scan.meta_seen && !scan.moof_seen && scan.open_mdat) {
    out.report(top_report(ReportRecord::Kind::not_finalised, *scan.open_mdat));
  }
}

}  // namespace boxwalk

// salvage.cpp: what --all lists of a box that reaches past what holds it.
#include "walk/salvage.h"

namespace boxwalk {

std::optional<Overrun> salvage(const FileView& file, const CursorStop& stop, std::uint64_t end,
                               bool top_level) {
  if (stop.reason != StopReason::past_range || !stop.header) return std::nullopt;
  // A size field of 0 ("to the end of the file") in a container that ends
  // before the file is no size at all: zeros, not a box.
  if (!top_level && file.u32(stop.offset) == 0u) return std::nullopt;
  return Overrun{stop.overrun, end == file.size()};
}

void report_cut_header(Printer& out, std::uint64_t pos, std::uint64_t end, std::size_t depth,
                       std::span<const FourCC> path) {
  if (pos >= end || fits(end, pos, 8)) return;
  ReportRecord report;
  report.kind = ReportRecord::Kind::trailing_bytes;
  report.depth = depth;
  report.offset = report.file_offset = pos;
  report.size = end - pos;
  report.path = path;
  out.report(report);
}

bool is_malformed(const CursorStop& stop) {
  return stop.reason != StopReason::end_of_range && stop.reason != StopReason::header_cut;
}

void report_malformed(Printer& out, const CursorStop& stop, std::size_t depth,
                      std::span<const FourCC> path) {
  ReportRecord report;
  report.kind = ReportRecord::Kind::malformed;
  report.depth = depth;
  report.offset = report.file_offset = stop.offset;
  // A size field of 0 is told as it is, not as the end of the file it would reach.
  report.size = stop.reason == StopReason::zero_size ? 0 : stop.header ? stop.header->size : 1;
  report.path = path;
  out.report(report);
}

}  // namespace boxwalk

// salvage.cpp: what --all lists of a box that reaches past what holds it.
#include "decoders/salvage.h"

namespace boxwalk {

std::optional<Overrun> salvage(const FileView& file, std::uint64_t pos, const BoxHeader& header,
                               std::uint64_t end, bool top_level) {
  const std::uint64_t declared_end = add_saturating(pos, header.size);
  if (header.size < header.header_length || declared_end <= end ||
      !fits(end, pos, header.header_length)) {
    return std::nullopt;
  }
  // A size field of 0 ("to the end of the file") in a container that ends
  // before the file is no size at all: zeros, not a box.
  if (!top_level && file.u32(pos) == 0u) return std::nullopt;
  return Overrun{declared_end - end, end == file.size()};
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

}  // namespace boxwalk

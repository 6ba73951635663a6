// listing_text.h: listings of bytes held in memory, read through the program's
// own reads (a MemorySource), as the text or the JSON Lines a printer makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "bytes/box.h"
#include "listing/walker.h"
#include "print/json_printer.h"
#include "bytes/reads.h"
#include "print/text_printer.h"

namespace boxwalk::test {

// The type of a text of four bytes ("\xA9nam" style escapes work).
inline FourCC four(std::string_view type) {
  return {static_cast<std::uint8_t>(type[0]), static_cast<std::uint8_t>(type[1]),
          static_cast<std::uint8_t>(type[2]), static_cast<std::uint8_t>(type[3])};
}

// Bytes held in memory as the listing reads a file.
class MemoryFile {
 public:
  explicit MemoryFile(Bytes bytes) : source_(bytes), reads_(source_), view_(reads_) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  operator const FileView&() const { return view_; }  // NOLINT: a file is a view
  const FileView& view() const { return view_; }
  const SourceReads& reads() const { return reads_; }

 private:
  MemorySource source_;
  SourceReads reads_;
  FileView view_;
};

// What `tell` tells a TextPrinter of `mode`, as text.
template <class Tell>
std::string text_of(Mode mode, Tell tell) {
  std::ostringstream out;
  TextPrinter printer(out, mode);
  tell(static_cast<Printer&>(printer));
  return out.str();
}

// What `tell` tells a JsonPrinter, as JSON Lines.
template <class Tell>
std::string json_of(Tell tell) {
  std::ostringstream out;
  JsonPrinter printer(out);
  tell(static_cast<Printer&>(printer));
  return out.str();
}

// The listing of `file` after its banner, as text.
inline std::string listing_text(Bytes file, Mode mode = Mode::plain) {
  const MemoryFile memory(file);
  return text_of(mode, [&](Printer& out) { walk_file(memory, out, mode); });
}

// The same as JSON Lines.
inline std::string listing_json(Bytes file, Mode mode = Mode::plain) {
  const MemoryFile memory(file);
  return json_of([&](Printer& out) { walk_file(memory, out, mode); });
}

// The walk of file[start, end) at `depth`, as text.
inline std::string children_text(Bytes file, std::uint64_t start, std::uint64_t end,
                                 std::size_t depth, Mode mode = Mode::plain) {
  const MemoryFile memory(file);
  return text_of(mode, [&](Printer& out) { walk_children(memory, start, end, depth, out, mode); });
}

// True when `record`, a whole JSON record, is one of the lines of `listing`.
inline bool has_record(std::string_view listing, std::string_view record) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    if (listing.substr(0, end) == record) return true;
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace boxwalk::test

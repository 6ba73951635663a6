// file_listing.h: one file's listing: the banner, the load, the top-level scan
// and the listing of the first `moov`.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "box.h"
#include "dump.h"
#include "listing.h"
#include "platform.h"

namespace boxwalk {

// Finds the first top-level `moov` of `file` and lists its children, opening
// each `udta` (with Mode::all, each container). Malformed top-level structure
// ends the scan silently.
void dump_top_level(const FileView& file, Printer& out, Mode mode = Mode::plain);
// The same, as text lines.
void dump_top_level(const FileView& file, std::ostream& out, Mode mode = Mode::plain);

// Tells `out` the file is opened, loads it ("-" is standard input, read whole),
// tells its size and lists it. Returns "read: ..." when the load fails (after
// telling `out`).
std::optional<std::string> dump_file(const NativeChar* path, Printer& out,
                                     Mode mode = Mode::plain);
// The same, as text lines.
std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out,
                                     Mode mode = Mode::plain);

}  // namespace boxwalk

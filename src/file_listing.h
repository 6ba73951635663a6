// file_listing.h: one file's listing: the banner, the load, the top-level scan
// and the listing of the first `moov`.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "box.h"
#include "dump.h"
#include "platform.h"

namespace boxwalk {

// Finds the first top-level `moov` of `file` and lists its children, opening
// each `udta` (with Mode::all, each container). Malformed top-level structure
// ends the scan silently.
void dump_top_level(Bytes file, std::ostream& out, Mode mode = Mode::plain);

// Prints the File line, loads the file ("-" is standard input, read whole),
// prints the Size line, an empty line and the listing. Returns "read: ..." when
// the load fails (after the File line only).
std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out,
                                     Mode mode = Mode::plain);

}  // namespace boxwalk

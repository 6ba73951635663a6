// boxwalk.h: the driver: arguments, load, banner, top-level scan, `moov` listing.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "../box.h"
#include "../platform.h"

namespace boxwalk {

// Finds the first top-level `moov` of `file` and lists its children, opening
// each `udta`. Malformed top-level structure ends the scan silently.
void dump_top_level(Bytes file, std::ostream& out);

// Prints the File line, loads the file, prints the Size line, an empty line and
// the listing. Returns "read: ..." when the load fails (after the File line only).
std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out);

// The whole program over an argument list (program name first): 0 after a
// complete run, 1 after the usage line or a failed load.
int run(int argc, const NativeChar* const* argv, std::ostream& out, std::ostream& err);

}  // namespace boxwalk

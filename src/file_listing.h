// file_listing.h: one file's listing: the banner, the reads, the top-level scan
// and the listing of the first `moov`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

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

// Tells `out` the file is opened, opens it ("-" is standard input), tells its
// size and lists it. Returns "read: ..." when it cannot be read (after telling
// `out`). A file that shrinks while it is listed ends the process (file_shrank).
std::optional<std::string> dump_file(const NativeChar* path, Printer& out,
                                     Mode mode = Mode::plain);
// The same, as text lines.
std::optional<std::string> dump_file(const NativeChar* path, std::ostream& out,
                                     Mode mode = Mode::plain);

// The file that `source` reads, once it is open and `out` told so (file_opened):
// tells its size and lists it, reading only what the listing looks at.
// Returns "read: out of memory" (after telling `out`, before the size) when the
// bytes the listing needs cannot be held. A read the source cannot do throws
// SourceFailed (reads.h); for a file that shrank, the caller ends the process.
std::optional<std::string> dump_source(std::string_view path, ByteSource& source, Printer& out,
                                       Mode mode = Mode::plain);

// The same for a stream read once: it is read to its end before its size is
// told, keeping only what the listing needs. Also returns "read: {message}"
// when the stream cannot be read. Throws StreamPassedOver (never expected).
std::optional<std::string> dump_stream(std::string_view path, ByteStream& stream, Printer& out,
                                       Mode mode = Mode::plain);

}  // namespace boxwalk

// command_line.h: the program over its argument list: options, paths, help,
// and the exit status of a run over several files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "records/records.h"
#include "platform/platform.h"

namespace boxwalk {

// What the arguments ask for. Options count only before a "--" argument; "-"
// alone is a path (standard input). Short options may be grouped ("-aj"). The first of --help, --version or an
// unknown option decides the action; otherwise it is `list`, or `usage` when no
// path was given.
struct CommandLine {
  enum class Action { list, help, version, unknown_option, usage };
  Action action = Action::list;
  Mode mode = Mode::plain;              // Mode::all with --all or -a
  bool json = false;                    // JSON Lines with --json or -j
  bool check = false;                   // one check line per file with --check
  bool verbose = false;                 // with --check: a line per finding, --verbose or -v
  bool summary = false;                 // the facts at a glance with --summary or -s
  bool csv = false;                     // with --summary: a CSV table, with --csv
  std::vector<const NativeChar*> paths;  // in the order given
  std::string unknown_option;           // the option as text, for its error line
};

CommandLine parse_command_line(int argc, const NativeChar* const* argv);

// The whole program over an argument list (program name first): lists each path
// in turn, one empty line between files. 0 when every file was read, 1 after the
// usage line, an unknown option or any file that could not be read; 2, with a
// fatal line and no further file, when a file shrank while it was listed or
// memory ran out. The only writer of ERROR and fatal lines for a listing. With
// --check, one line per file (check.h) and no listing: 0 when every file was
// whole, 1 when some file could not be read, else CHECK_DAMAGED (2 as above).
// With --summary, one block (JSON record, CSV row) per file (summary.h), with
// the exit status of a listing; --csv without --summary, or --summary with
// --check, is a usage error (1).
int run(int argc, const NativeChar* const* argv, std::ostream& out, std::ostream& err);

// The exit status of --check when every file was read and some was damaged.
inline constexpr int CHECK_DAMAGED = 3;

}  // namespace boxwalk

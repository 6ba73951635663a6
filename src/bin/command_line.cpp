// command_line.cpp: the program over its argument list.
#include "bin/command_line.h"

#include <string_view>
#include <type_traits>

#include "listing/file_listing.h"
#include "platform/output_buffer.h"
#include "print/json_printer.h"
#include "print/text_printer.h"
#include "check/check.h"
#include "rules/rules.h"
#include "summary/summary.h"

namespace boxwalk {

namespace {

// True when `arg` is exactly the ASCII text `text` (arguments are wide on Windows).
bool is(const NativeChar* arg, std::string_view text) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (arg[i] != static_cast<NativeChar>(text[i])) return false;
  }
  return arg[i] == 0;
}

std::string usage_line(const std::string& program) {
  return "Usage: " + program + " <input.mp4>\n";
}

// Written a line at a time: every line is one write, as in the listing.
void write_help(std::ostream& out, const std::string& program) {
  const std::string lines[] = {
      usage_line(program),
      "       " + program + " [OPTION]... [--] FILE...\n",
      "Lists where and how MP4 files store their metadata: the children of the first\n",
      "moov, everything inside udta, item-list entries and Xtra tags.\n",
      "\n",
      "Options:\n",
      "  -a, --all      list every box of the file with its offset, open every container,\n",
      "                 list keys entries and decode every value the listing knows\n",
      "  -j, --json     one JSON object per line (JSON Lines) instead of text, for scripts\n",
      "      --check    no listing: one line per file, PATH: ok (or ok, N warnings),\n",
      "                 PATH: damaged: PROBLEM @ OFFSET (the first problem --all reports,\n",
      "                 else the first error a conformance rule finds: RULE: WHAT @ OFFSET),\n",
      "                 PATH: other format: FORMAT or PATH: unreadable: ERROR\n",
      "  -v, --verbose  with --check: after each file's line, a line per rule it breaks,\n",
      "                 PATH: SEVERITY RULE @ OFFSET: WHAT (the rules: docs/RULES.md)\n",
      "  -s, --summary  no listing: per file, its facts at a glance (kind, brands, duration,\n",
      "                 bitrate, layout, each track's codec string, size, frame rate, when and\n",
      "                 where it was recorded, --check's verdict), each with the boxes it is\n",
      "                 read from; with --json one summary record per file\n",
      "      --csv      with --summary: a CSV table (RFC 4180), a header row, a row per file\n",
      "  -h, --help     show this help and exit\n",
      "      --version  show the version and exit\n",
      "  --             every later argument is a path, even one that begins with -\n",
      "Short options may be grouped: -aj is -a -j. A path of - alone reads standard input.\n",
      "\n",
      "Examples:\n",
      "  boxwalk --all clip.mov           every value the file holds, decoded\n",
      "  boxwalk -aj clip.mov | jq -c .   the same as JSON Lines, for a script\n",
      "  boxwalk -s clip.mov              duration, codecs, size, device and place at a glance\n",
      "  boxwalk -s --csv *.mp4 > a.csv   the same as a table\n",
      "\n",
      "Exit status: 0 when every file was listed, malformed structure included;\n",
      "1 when no path was given, an option is unknown or a file could not be read\n",
      "(\"read: out of memory\" when it does not fit in memory); 2 when writing the\n",
      "listing failed, memory ran out otherwise or a file shrank while listed.\n",
      "With --check: 0 when every file was whole or another format (PATH: other format:\n",
      "FORMAT, a JPEG or a text file not named as an MP4 file), 1 when a file could not\n",
      "be read, 3 when every file was read and some was damaged.\n",
      "\n",
      "The listing is described in the manual page: man boxwalk\n",
  };
  for (const std::string& line : lines) write_line(out, line);
}

// The standard output's record holding, when `out` writes to one (not in the tests
// that list into a string).
RecordOutput* record_output(std::ostream& out) { return dynamic_cast<RecordOutput*>(out.rdbuf()); }

// Writes whatever `out` holds: at the end of a file, and before standard error.
void write_held(std::ostream& out) {
  out.flush();
  if (RecordOutput* records = record_output(out)) records->write_held();
}

// --check: each file listed as --all lists it, into a recorder that keeps its
// first problem; one line (or record) per file, the listing itself not shown.
int run_check(const CommandLine& command, std::ostream& out, std::ostream& err) {
  bool unreadable = false;
  bool damaged = false;
  CheckRecorder recorder;
  // The rules over the sample tables read them after each walk, in windows.
  const AfterWalk tables = [&recorder](ByteSource& file) { recorder.read_tables(file); };
  for (const NativeChar* path : command.paths) {
    const ListResult result = list_file(path, recorder, Mode::all, &tables);
    if (result_status(result) == 2) {
      // A file that shrank, or memory that ran out: the run ends, as a listing's does.
      write_held(out);
      write_line(err, result_line(result, argument_text(path) + ": "));
      return 2;
    }
    const bool failed = result.outcome == ListResult::Outcome::unreadable;
    const CheckStatus status =
        write_check(out, command.json, command.verbose, argument_text(path), recorder.take(),
                    failed ? std::optional<std::string>(result.error) : std::nullopt);
    write_held(out);
    unreadable = unreadable || status == CheckStatus::unreadable;
    damaged = damaged || status == CheckStatus::damaged;
  }
  return unreadable ? 1 : damaged ? CHECK_DAMAGED : 0;
}

// --summary: each file listed as --all lists it, into a collector of its facts;
// one block, record or row per file, the listing itself not shown.
int run_summary(const CommandLine& command, std::ostream& out, std::ostream& err) {
  int status = 0;
  SummaryCollector collector;
  // The sums over the sample tables are read after each walk, in windows.
  const AfterWalk sums = [&collector](ByteSource& file) { collector.read_tables(file); };
  std::string text;
  if (command.csv) {
    write_summary_csv_header(text);
    write_line(out, text);
  }
  for (std::size_t i = 0; i < command.paths.size(); ++i) {
    const NativeChar* path = command.paths[i];
    const ListResult result = list_file(path, collector, Mode::all, &sums);
    if (result_status(result) == 2) {
      write_held(out);
      write_line(err, result_line(result, argument_text(path) + ": "));
      return 2;
    }
    const Summary summary = collector.take();
    text.clear();
    if (command.csv) {
      write_summary_csv_row(text, summary);
    } else if (command.json) {
      write_summary_json(text, summary);
    } else {
      if (i > 0) text += '\n';
      write_summary_text(text, summary);
    }
    write_line(out, text);
    write_held(out);
    if (result.outcome == ListResult::Outcome::unreadable) {
      write_held(out);
      const std::string file = command.paths.size() > 1 ? argument_text(path) + ": " : "";
      write_line(err, result_line(result, file));
      status = 1;
    }
  }
  return status;
}

}  // namespace

CommandLine parse_command_line(int argc, const NativeChar* const* argv) {
  CommandLine command;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const NativeChar* arg = argv[i];
    if (options_end || arg[0] != '-' || is(arg, "-")) {
      command.paths.push_back(arg);
    } else if (is(arg, "--")) {
      options_end = true;
    } else if (is(arg, "--all")) {
      command.mode = Mode::all;
    } else if (is(arg, "--json")) {
      command.json = true;
    } else if (is(arg, "--check")) {
      command.check = true;
    } else if (is(arg, "--verbose")) {
      command.verbose = true;
    } else if (is(arg, "--summary")) {
      command.summary = true;
    } else if (is(arg, "--csv")) {
      command.csv = true;
    } else if (is(arg, "--help")) {
      command.action = CommandLine::Action::help;
      return command;
    } else if (is(arg, "--version")) {
      command.action = CommandLine::Action::version;
      return command;
    } else if (arg[1] == '-') {
      command.action = CommandLine::Action::unknown_option;
      command.unknown_option = argument_text(arg);
      return command;
    } else {
      // Short options, one or several in one argument: -a, -aj, -ja.
      for (const NativeChar* c = arg + 1; *c != 0; ++c) {
        if (*c == 'a') {
          command.mode = Mode::all;
        } else if (*c == 'j') {
          command.json = true;
        } else if (*c == 'v') {
          command.verbose = true;
        } else if (*c == 's') {
          command.summary = true;
        } else if (*c == 'h') {
          command.action = CommandLine::Action::help;
          return command;
        } else {
          // The letter alone; from a byte that is not ASCII on, the rest of
          // the argument, so that no character is cut in two.
          const NativeChar letter[] = {'-', *c, 0};
          command.action = CommandLine::Action::unknown_option;
          command.unknown_option = static_cast<std::make_unsigned_t<NativeChar>>(*c) < 0x80
                                       ? argument_text(letter)
                                       : "-" + argument_text(c);
          return command;
        }
      }
    }
  }
  if (command.paths.empty()) command.action = CommandLine::Action::usage;
  return command;
}

int run(int argc, const NativeChar* const* argv, std::ostream& out, std::ostream& err) {
  const std::string program = argc > 0 && argv[0] != nullptr ? argument_text(argv[0]) : "";
  const CommandLine command = parse_command_line(argc, argv);
  switch (command.action) {
    case CommandLine::Action::help:
      write_help(out, program);
      return 0;
    case CommandLine::Action::version:
      write_line(out, "boxwalk " BOXWALK_VERSION "\n");
      return 0;
    case CommandLine::Action::unknown_option:
      write_line(err, "[boxwalk] ERROR: unknown option: " + command.unknown_option + "\n");
      write_line(err, "Try 'boxwalk --help' for more information.\n");
      return 1;
    case CommandLine::Action::usage:
      write_line(err, usage_line(program));
      return 1;
    case CommandLine::Action::list:
      break;
  }
  if ((command.csv && !command.summary) || (command.summary && command.check) ||
      (command.verbose && !command.check)) {
    write_line(err, std::string("[boxwalk] ERROR: ") +
                        (command.csv ? "--csv needs --summary\n"
                         : command.verbose && !command.check ? "--verbose needs --check\n"
                                                             : "--summary and --check do not go together\n"));
    write_line(err, "Try 'boxwalk --help' for more information.\n");
    return 1;
  }
  // Records are written a buffer at a time: one write a line would cost a folder
  // of small files most of its time.
  if (command.json || command.check) {
    if (RecordOutput* records = record_output(out)) records->hold_records();
  }
  if (command.check) return run_check(command, out, err);
  if (command.summary) return run_summary(command, out, err);
  // The output style is chosen once; the listing is told to it record by record.
  TextPrinter text(out, command.mode);
  JsonPrinter json(out);
  Printer& printer = command.json ? static_cast<Printer&>(json) : text;
  // With --all the rules' findings are shown at their boxes: the checker is told
  // the records of the walk and reads the sample tables before the lines are written.
  RuleChecker rules;
  const AfterWalk findings = [&rules, &printer](ByteSource& file) {
    rules.read_tables(file);
    tell_findings(rules.take(), printer);
  };
  const bool all = command.mode == Mode::all;
  int status = 0;
  for (std::size_t i = 0; i < command.paths.size(); ++i) {
    if (i > 0) printer.next_file();
    const ListResult result =
        list_file(command.paths[i], printer, command.mode, all ? &findings : nullptr, all ? &rules : nullptr);
    write_held(out);
    if (result.outcome == ListResult::Outcome::listed) continue;
    // With several files, standard output may be far from the error: name the file.
    const std::string file = command.paths.size() > 1 ? argument_text(command.paths[i]) + ": " : "";
    write_line(err, result_line(result, file));
    if (result_status(result) == 2) return 2;
    status = 1;
  }
  return status;
}

}  // namespace boxwalk

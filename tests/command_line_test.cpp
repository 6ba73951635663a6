// command_line_test.cpp: the argument handling, and the whole run in process.
#include "bin/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/output_buffer.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// An argument list of ASCII texts in the platform's character type.
class Args {
 public:
  Args(std::initializer_list<const char*> args) : Args(std::vector<const char*>(args)) {}
  explicit Args(const std::vector<const char*>& args) {
    for (const char* arg : args) texts_.emplace_back(arg, arg + std::char_traits<char>::length(arg));
    for (const auto& text : texts_) pointers_.push_back(text.c_str());
  }
  Args(const Args&) = delete;  // the pointers point into this object's texts
  Args& operator=(const Args&) = delete;
  int argc() const { return static_cast<int>(pointers_.size()); }
  const NativeChar* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::basic_string<NativeChar>> texts_;
  std::vector<const NativeChar*> pointers_;
};

using Action = CommandLine::Action;

TEST(CommandLine, Parse) {
  struct Row {
    Args args;
    Action action;
    std::vector<std::string> paths;
    std::string unknown;
    Mode mode = Mode::plain;
    bool json = false;
    bool check = false;
  };
  const Row rows[] = {
      {{"boxwalk"}, Action::usage, {}, ""},
      {{"boxwalk", "--"}, Action::usage, {}, ""},
      {{"boxwalk", "a.mp4"}, Action::list, {"a.mp4"}, ""},
      {{"boxwalk", "a.mp4", "b.m4a", "a.mp4"}, Action::list, {"a.mp4", "b.m4a", "a.mp4"}, ""},
      {{"boxwalk", "-"}, Action::list, {"-"}, ""},
      {{"boxwalk", "--", "-x", "--help", "--"}, Action::list, {"-x", "--help", "--"}, ""},
      {{"boxwalk", "a.mp4", "--", "-"}, Action::list, {"a.mp4", "-"}, ""},
      {{"boxwalk", "--help"}, Action::help, {}, ""},
      {{"boxwalk", "-h", "a.mp4"}, Action::help, {}, ""},
      {{"boxwalk", "a.mp4", "--version"}, Action::version, {"a.mp4"}, ""},
      // The first option that ends the run decides.
      {{"boxwalk", "--version", "--bogus"}, Action::version, {}, ""},
      {{"boxwalk", "--bogus", "--help"}, Action::unknown_option, {}, "--bogus"},
      {{"boxwalk", "a.mp4", "-x"}, Action::unknown_option, {"a.mp4"}, "-x"},
      {{"boxwalk", "--help=1"}, Action::unknown_option, {}, "--help=1"},
      // Short options grouped in one argument, in any order; the first letter
      // that ends the run or is unknown decides.
      {{"boxwalk", "-aj", "a.mp4"}, Action::list, {"a.mp4"}, "", Mode::all, true},
      {{"boxwalk", "a.mp4", "-ja"}, Action::list, {"a.mp4"}, "", Mode::all, true},
      {{"boxwalk", "-aa", "a.mp4"}, Action::list, {"a.mp4"}, "", Mode::all},
      {{"boxwalk", "-jh"}, Action::help, {}, "", Mode::plain, true},
      {{"boxwalk", "-hv"}, Action::help, {}, ""},
      {{"boxwalk", "-axj", "a.mp4"}, Action::unknown_option, {}, "-x", Mode::all},
      {{"boxwalk", "-ja-"}, Action::unknown_option, {}, "--", Mode::all, true},
      {{"boxwalk", "--aj"}, Action::unknown_option, {}, "--aj"},
      {{"boxwalk", "---"}, Action::unknown_option, {}, "---"},
      {{"boxwalk", "--all", "a.mp4"}, Action::list, {"a.mp4"}, "", Mode::all},
      {{"boxwalk", "a.mp4", "-a"}, Action::list, {"a.mp4"}, "", Mode::all},
      {{"boxwalk", "--", "--all"}, Action::list, {"--all"}, ""},
      {{"boxwalk", "-A", "a.mp4"}, Action::unknown_option, {}, "-A"},
      {{"boxwalk", "--json", "a.mp4"}, Action::list, {"a.mp4"}, "", Mode::plain, true},
      {{"boxwalk", "a.mp4", "-j", "-a"}, Action::list, {"a.mp4"}, "", Mode::all, true},
      {{"boxwalk", "--", "-j"}, Action::list, {"-j"}, ""},
      {{"boxwalk", "-J", "a.mp4"}, Action::unknown_option, {}, "-J"},
      {{"boxwalk", "--check", "a.mp4"}, Action::list, {"a.mp4"}, "", Mode::plain, false, true},
      {{"boxwalk", "a.mp4", "--check", "-j"}, Action::list, {"a.mp4"}, "", Mode::plain, true, true},
      {{"boxwalk", "--", "--check"}, Action::list, {"--check"}, ""},
      {{"boxwalk", "--check=1", "a.mp4"}, Action::unknown_option, {}, "--check=1"},
  };
  for (const Row& row : rows) {
    const CommandLine command = parse_command_line(row.args.argc(), row.args.argv());
    std::vector<std::string> paths;
    for (const NativeChar* path : command.paths) paths.push_back(argument_text(path));
    SCOPED_TRACE(testing::PrintToString(paths));
    EXPECT_EQ(command.action, row.action);
    EXPECT_EQ(paths, row.paths);
    EXPECT_EQ(command.unknown_option, row.unknown);
    EXPECT_EQ(command.mode, row.mode);
    EXPECT_EQ(command.json, row.json);
    EXPECT_EQ(command.check, row.check);
  }
  // A letter that is not ASCII: the rest of the argument, no character cut in
  // two (arguments are bytes here; on Windows they are whole characters).
  if constexpr (sizeof(NativeChar) == 1) {
    const Args args{"boxwalk", "-a\xC3\xA9j"};
    EXPECT_EQ(parse_command_line(args.argc(), args.argv()).unknown_option, "-\xC3\xA9j");
  }
}

struct Ran {
  int status;
  std::string out, err;
};

Ran run_args(const Args& args) {
  std::ostringstream out, err;
  const int status = run(args.argc(), args.argv(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, RunWithoutFiles) {
  const Ran help = run_args({"prog", "--help", "no/such/file"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: prog <input.mp4>\n", 0), 0u);
  for (const char* option : {"-a, --all", "-j, --json", "-h, --help", "  --version", "  -- ", "-aj"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(run_args({"prog", "-h"}).out, help.out);

  const Ran version = run_args({"prog", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "boxwalk " BOXWALK_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // Refused before any file is read: the readable-looking path gets no File line.
  const Ran unknown = run_args({"prog", "a.mp4", "--loud"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "[boxwalk] ERROR: unknown option: --loud\nTry 'boxwalk --help' for more information.\n");
  const Ran grouped = run_args({"prog", "-az", "a.mp4"});
  EXPECT_EQ(grouped.status, 1);
  EXPECT_EQ(grouped.err, "[boxwalk] ERROR: unknown option: -z\nTry 'boxwalk --help' for more information.\n");

  const Ran none = run_args({"prog", "--"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Usage: prog <input.mp4>\n");

  std::ostringstream out, err;
  EXPECT_EQ(run(0, nullptr, out, err), 1);
  EXPECT_EQ(err.str(), "Usage:  <input.mp4>\n");
  EXPECT_EQ(out.str(), "");
}

// Each write of both streams, in order: 'o' for standard output, 'e' for error.
using StreamLog = std::vector<std::pair<char, std::string>>;
struct LoggingSink {
  StreamLog* log;
  char stream;
  void write(const char* data, std::size_t size) const { log->emplace_back(stream, std::string(data, size)); }
};

// The writes a run makes through the program's own buffers, standard output a
// pipe or a terminal, and what it printed into strings, to compare with them.
struct Logged {
  StreamLog log;
  std::string out;  // as run() writes it into a string
};
Logged run_logged(const Args& args, bool terminal) {
  Logged logged;
  {
    OutputBuffer<LoggingSink> out_buffer(LoggingSink{&logged.log, 'o'}, true, terminal);
    OutputBuffer<LoggingSink> err_buffer(LoggingSink{&logged.log, 'e'}, false, terminal);
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    run(args.argc(), args.argv(), out, err);
  }
  std::ostringstream out, err;
  run(args.argc(), args.argv(), out, err);
  logged.out = out.str();
  return logged;
}

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// --json and --check to a pipe write each file's records in one write, and
// what they hold before an error line; on a terminal, each record as it is made.
TEST(CommandLine, RecordsWrittenAFileAtATime) {
  const auto dir = std::filesystem::temp_directory_path() / "boxwalk_records_test";
  std::filesystem::create_directories(dir);
  const ByteVec file = cat({box("ftyp", str("isom")),
                            box("moov", cat({box("mvhd", repeat(0, 100)),
                                             box("udta", cat({box("\xA9" "nam", str("a")),
                                                              box("\xA9" "day", str("2024"))}))}))});
  const std::string a = (dir / "a.mp4").string(), b = (dir / "b.mp4").string();
  const std::string missing = (dir / "missing.mp4").string();
  for (const std::string& path : {a, b}) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
  }
  const std::vector<std::vector<const char*>> cases = {
      {"--json"}, {"--all", "--json"}, {"--check"}, {"--check", "--json"}};
  for (const auto& options : cases) {
    const bool check = options[0] == std::string("--check");
    const std::string name = options.size() > 1 ? std::string(options[0]) + options[1] : options[0];
    std::vector<const char*> words = {"prog"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {a.c_str(), missing.c_str(), b.c_str()});
    const Args args(words);
    for (const bool terminal : {false, true}) {
      const Logged logged = run_logged(args, terminal);
      std::string out;
      std::vector<std::size_t> out_writes;  // lines in each write to standard output
      std::size_t error_at = 0, error_lines = 0;
      for (const auto& [stream, text] : logged.log) {
        if (stream == 'e') {
          if (error_lines == 0) error_at = out_writes.size();
          ++error_lines;
          continue;
        }
        ASSERT_EQ(text.back(), '\n') << name;  // whole records only
        out += text;
        out_writes.push_back(lines_in(text));
      }
      EXPECT_EQ(out, logged.out) << name;
      if (terminal) {
        EXPECT_EQ(out_writes, std::vector<std::size_t>(lines_in(out), 1)) << name;
        continue;
      }
      // a's records, the missing file's, then b's, each in one write.
      ASSERT_EQ(out_writes.size(), 3u) << name;
      EXPECT_GT(out_writes[0], check ? 0u : 3u) << name;
      EXPECT_EQ(out_writes[0], out_writes[2]) << name;
      // The listing's error line comes after the records before it (--check has none).
      if (!check) {
        EXPECT_EQ(error_lines, 1u) << name;
        EXPECT_EQ(error_at, 2u) << name;
      }
    }
  }
  // The text listings still write each line on its own.
  const Args plain{"prog", "--all", a.c_str()};
  const Logged text = run_logged(plain, false);
  EXPECT_EQ(text.log.size(), lines_in(text.out));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace boxwalk::test

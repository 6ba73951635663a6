// command_line_test.cpp: the argument handling, and the whole run in process.
#include "bin/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace boxwalk::test {
namespace {

// An argument list of ASCII texts in the platform's character type.
class Args {
 public:
  Args(std::initializer_list<const char*> args) {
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
  const Ran unknown = run_args({"prog", "a.mp4", "--verbose"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "[boxwalk] ERROR: unknown option: --verbose\nTry 'boxwalk --help' for more information.\n");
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

}  // namespace
}  // namespace boxwalk::test

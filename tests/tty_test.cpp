// tty_test.cpp: the built program with its standard output or error on a
// pseudo-terminal, against the same run through pipes. POSIX only: the Windows
// console path shares the escaping, which terminal_test.cpp checks directly.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mp4_bytes.h"
#include "run_program.h"

namespace boxwalk::test {
namespace {

// Where the program's standard output or standard error goes.
enum class To { terminal, pipe };

struct TtyRun {
  std::string terminal;  // what the terminal got, from either stream
  std::string out;       // standard output, when it is a pipe
  std::string err;       // standard error, when it is a pipe
  int status = -1;
};

// Reads `fd` to its end and closes it. The master side of a pseudo-terminal
// reports the end, once the program has gone, as EIO.
std::string read_to_end(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// Runs the program with `argv` (argv[0] as given, not the path of the program)
// from `dir`, each standard stream on one shared pseudo-terminal or a pipe of
// its own. The terminal is raw, so its bytes are the program's, with no line
// feed turned into CR LF.
TtyRun run_with(const std::vector<std::string>& argv, To out, To err,
                const std::filesystem::path& dir) {
  TtyRun run;
  int master = -1;
  int slave = -1;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out_pipe) != 0 ||
      pipe(err_pipe) != 0) {
    ADD_FAILURE() << "openpty or pipe: " << errno;
    return run;
  }
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string path = dir.string();

#ifdef BOXWALK_TESTS_EMULATED
  // The script that runs the program under the emulator names it by the
  // script's own path unless it is told which argv[0] to pass on.
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) env_texts.emplace_back(*e);
  env_texts.push_back("BOXWALK_ARGV0=" + argv[0]);
  std::vector<char*> env;
  for (std::string& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
#else
  char** const env = environ;
#endif

  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    if (chdir(path.c_str()) != 0) _exit(127);
    dup2(out == To::terminal ? slave : out_pipe[1], STDOUT_FILENO);
    dup2(err == To::terminal ? slave : err_pipe[1], STDERR_FILENO);
    for (int fd : {master, slave, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
#ifdef BOXWALK_TESTS_EMULATED
    execve(BOXWALK_EXE, args.data(), env.data());
#else
    execve(BOXWALK_EXE, args.data(), env);
#endif
    _exit(127);
  }
  close(slave);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // All three are read at once, so that a full one never holds the program up.
  std::thread out_reader([&] { run.out = read_to_end(out_pipe[0]); });
  std::thread err_reader([&] { run.err = read_to_end(err_pipe[0]); });
  run.terminal = read_to_end(master);
  out_reader.join();
  err_reader.join();
  int raw_status = 0;
  if (pid > 0 && waitpid(pid, &raw_status, 0) == pid && WIFEXITED(raw_status)) {
    run.status = WEXITSTATUS(raw_status);
  }
  return run;
}

// UTF-16LE of any code units.
ByteVec utf16le_units(std::initializer_list<std::uint16_t> units) {
  ByteVec out;
  for (std::uint16_t unit : units) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

// A name holding ESC and a byte that is not UTF-8.
const std::string HOSTILE_NAME = "tag\x1b[2J\xFF.mp4";

// Every kind of text from the file, each holding what acts on a terminal:
// previews with NULs, a CR and a C1 control, free-form texts with ESC, DEL,
// U+202E and a line feed, an Xtra name with BEL and a UTF-16 value with an OSC
// clipboard write, a NUL and U+202E.
ByteVec hostile_clip() {
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("mdirappl"), repeat(0, 9)}));
  const ByteVec ilst = box(
      "ilst", cat({
                  box("\251nam", data(1, str("fine\rFAKE"))),
                  box("\251ART", data(1, str("\xC2\x9B" "31mred"))),
                  box("----", cat({mean("com.example\x7f"), name("\x1b[2J"), data(1, str("a\nb"))})),
                  box("----", cat({mean("\xE2\x80\xAEgpj.exe"), name("two\nlines\tok"), data(1, str("x"))})),
              }));
  const ByteVec xtra = box(
      "Xtra", xtra_entry("WM/\x07" "Bell", 1, 8,
                         utf16le_units({0x1B, ']', '5', '2', ';', 'c', ';', 'e', 'A', '=', 0x07,
                                        0x0000, 0x202E, 'z', 0x0000})));
  return box("moov", box("udta", cat({meta(cat({hdlr, ilst})), xtra})));
}

const std::string HOSTILE_HDLR =
    std::string("      hdlr (size=33) \"") + std::string(8, '\0') + "mdirappl\"\n";

TEST(Terminal, StandardOutputEscapedOnATerminalOnly) {
  const auto dir = scratch_dir();
  write_whole(dir / HOSTILE_NAME, hostile_clip());
  const std::vector<std::string> argv = {"boxwalk", HOSTILE_NAME};

  const TtyRun piped = run_with(argv, To::pipe, To::pipe, dir);
  EXPECT_EQ(piped.out,
            "[boxwalk] File: tag\x1b[2J\xFF.mp4\n"
            "[boxwalk] Size: 336 bytes\n"
            "\n"
            "moov (size=336, @ 0)\n"
            "  udta (size=328, @ 8)\n"
            "    meta (size=256 (skip 4 byte vfh))\n" +
                HOSTILE_HDLR +
                "      ilst (size=211)\n"
                "        @nam (size=33) type=1 \"fine\rFAKE\"\n"
                "        @ART (size=32) type=1 \"\xC2\x9B" "31mred\"\n"
                "        ---- (size=67) mean=\"com.example\x7f\" name=\"\x1b[2J\" data=\"a\\nb\"\n"
                "        ---- (size=71) mean=\"\xE2\x80\xAEgpj.exe\" name=\"two\nlines\tok\" data=\"x\"\n"
                "    Xtra (size=64)\n"
                "      \"WM/\x07" "Bell\" count=1 Unicode \"\x1b]52;c;eA=\x07" +
                std::string(1, '\0') + "\xE2\x80\xAEz\"\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.terminal, "");
  EXPECT_EQ(piped.status, 0);

  const TtyRun shown = run_with(argv, To::terminal, To::pipe, dir);
  EXPECT_EQ(shown.terminal,
            "[boxwalk] File: tag\\x1b[2J\\xff.mp4\n"
            "[boxwalk] Size: 336 bytes\n"
            "\n"
            "moov (size=336, @ 0)\n"
            "  udta (size=328, @ 8)\n"
            "    meta (size=256 (skip 4 byte vfh))\n"
            "      hdlr (size=33) \"\\0\\0\\0\\0\\0\\0\\0\\0mdirappl\"\n"
            "      ilst (size=211)\n"
            "        @nam (size=33) type=1 \"fine\\rFAKE\"\n"
            "        @ART (size=32) type=1 \"\\u{009b}31mred\"\n"
            "        ---- (size=67) mean=\"com.example\\x7f\" name=\"\\x1b[2J\" data=\"a\\nb\"\n"
            "        ---- (size=71) mean=\"\\u{202e}gpj.exe\" name=\"two\\nlines\tok\" data=\"x\"\n"
            "    Xtra (size=64)\n"
            "      \"WM/\\x07Bell\" count=1 Unicode \"\\x1b]52;c;eA=\\x07\\0\\u{202e}z\"\n");
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.status, 0);
}

// The usage line carries the program's name as invoked, which the caller chose.
TEST(Terminal, StandardErrorEscapedOnATerminalOnly) {
  const std::vector<std::string> argv = {"box\x1b]0;owned\x07walk\xC2\x9B"};
  const TtyRun piped = run_with(argv, To::pipe, To::pipe, scratch_dir());
  EXPECT_EQ(piped.err, "Usage: box\x1b]0;owned\x07walk\xC2\x9B <input.mp4>\n");
  EXPECT_EQ(piped.status, 1);

  const TtyRun shown = run_with(argv, To::pipe, To::terminal, scratch_dir());
  EXPECT_EQ(shown.terminal, "Usage: box\\x1b]0;owned\\x07walk\\u{009b} <input.mp4>\n");
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.status, 1);
}

// Both streams on one terminal, as at a prompt: the File line comes first, then
// the error line, each escaped and ended by its own line feed.
TEST(Terminal, FileAndErrorLinesOnOneTerminal) {
  const TtyRun shown = run_with({"boxwalk", "no\rsuch\xFF/x.mp4"}, To::terminal, To::terminal,
                                scratch_dir());
  EXPECT_EQ(shown.terminal,
            "[boxwalk] File: no\\rsuch\\xff/x.mp4\n"
            "[boxwalk] ERROR: read: No such file or directory (os error 2)\n");
  EXPECT_EQ(shown.status, 1);
}

}  // namespace
}  // namespace boxwalk::test

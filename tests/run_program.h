// run_program.h: runs the built boxwalk binary and captures everything it does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "mp4_bytes.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace boxwalk::test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// A folder of this test process's own, so tests may run in parallel; it is
// removed when the process ends.
class ScratchDir {
 public:
  ScratchDir()
      : path_(std::filesystem::temp_directory_path() /
              ("boxwalk_tests_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::filesystem::path scratch_dir() {
  static const ScratchDir dir;
  return dir.path();
}

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole(const std::filesystem::path& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `command` (already quoted for the shell) with stdout and stderr in files.
inline RunResult run_command(const std::string& command) {
  const auto dir = scratch_dir();
  const auto out_path = dir / "stdout.txt";
  const auto err_path = dir / "stderr.txt";
  const std::string full =
      command + " >\"" + out_path.string() + "\" 2>\"" + err_path.string() + "\"";
#ifdef _WIN32
  // cmd.exe drops the outer quotes of a line that starts with one. -1 says the
  // command processor could not be started (seen now and then under Wine), never
  // a status of boxwalk's: that run is tried again, from fresh output files.
  int raw = -1;
  for (int attempt = 0; attempt < 3 && raw == -1; ++attempt) {
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    raw = std::system(("\"" + full + "\"").c_str());
  }
  const int status = raw;
#else
  const int raw = std::system(full.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  return {read_whole(out_path), read_whole(err_path), status};
}

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs boxwalk with `args` (each quoted) as they stand.
inline RunResult run_boxwalk_args(const std::vector<std::string>& args) {
  std::string command = quoted(BOXWALK_EXE);
  for (const std::string& arg : args) command += " " + quoted(arg);
  return run_command(command);
}

// Writes `bytes` to a file named `file_name` in the scratch folder and lists it
// by that plain name, run from the scratch folder, so the File line is stable.
inline RunResult run_boxwalk_on(const ByteVec& bytes, const std::string& file_name = "clip.mp4") {
  const auto dir = scratch_dir();
  write_whole(dir / file_name, bytes);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  RunResult result = run_boxwalk_args({file_name});
  std::filesystem::current_path(previous);
  return result;
}

}  // namespace boxwalk::test

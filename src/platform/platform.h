// platform.h: what the program needs from the operating system: arguments,
// the files it lists (positioned reads, or a stream), error texts and the two
// output streams.
// platform_posix.cpp and platform_win32.cpp implement it; the build picks one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "bytes/box.h"
#include "bytes/reads.h"

namespace boxwalk {

#ifdef _WIN32
using NativeChar = wchar_t;  // arguments and paths as the wide command line gives them
#else
using NativeChar = char;     // arguments and paths are bytes, whatever their encoding
#endif

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;    // a file descriptor
#endif

// A regular file open for positioned reads of its bytes from `base` on (0, or
// where a redirected standard input stood).
class FileSource final : public ByteSource {
 public:
  // Closes `file` at the end when `owned`.
  FileSource(NativeFile file, bool owned, std::uint64_t base, std::uint64_t size)
      : file_(file), owned_(owned), base_(base), size_(size) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // The size the file had when it was opened, less `base`.
  std::uint64_t size() const override { return size_; }
  // False when the file now ends before pos + count, or cannot be read.
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override;
  // True when the file is now shorter than when it was opened, or its size
  // cannot be had: a listing that read nothing past the cut still must not end
  // as a success with a Size line the file no longer bears out.
  bool shrank() const;

 private:
  NativeFile file_;
  bool owned_;
  std::uint64_t base_;
  std::uint64_t size_;
};

// Anything else (a pipe, a FIFO, a device, a console), read once, in order.
class StreamSource final : public ByteStream {
 public:
  StreamSource(NativeFile file, bool owned);
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;
  ~StreamSource() override;
  std::size_t read_some(std::uint8_t* out, std::size_t count) override;

 private:
  NativeFile file_;
  bool owned_;
};

// A file open for listing: one of the two is set.
struct Input {
  std::unique_ptr<FileSource> file;
  std::unique_ptr<StreamSource> stream;
};

// What standard error gets when the file turned out shorter, or could not be
// read, while it was listed.
inline constexpr std::string_view FILE_SHRANK_LINE =
    "[boxwalk] fatal: the file could not be read while listing it (it may have shrunk)\n";

// Opens the file at `path`: a regular file for positioned reads, anything else
// as a stream. On failure returns nothing and sets `error` to
// "{message} (os error {code})".
std::optional<Input> open_input(const NativeChar* path, std::string& error);

// Standard input from where it stands: a redirected regular file for
// positioned reads, anything else as a stream. Failures as open_input.
std::optional<Input> open_standard_input(std::string& error);

// The system's message for an OS error code, trailing white space trimmed, as
// "{message} (os error {code})".
std::string os_error_text(int code);

// "{message} (os error {code})" with the message's trailing white space removed:
// the form both platforms give their system's text for an error code.
inline std::string os_error_form(std::string message, long long code) {
  while (!message.empty() && std::string_view(" \t\r\n\f\v").find(message.back()) !=
                                 std::string_view::npos) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

// An argument as text for the usage and File lines (UTF-8 on Windows, the
// unchanged bytes on POSIX).
std::string argument_text(const NativeChar* arg);

// The process's standard output (each flush writes what is pending) and standard
// error (written at once). A failed write ends the process with status 2.
std::unique_ptr<std::streambuf> standard_output_buffer();
std::unique_ptr<std::streambuf> standard_error_buffer();

// "[boxwalk] fatal: {message}\n".
inline std::string fatal_line(std::string_view message) {
  return "[boxwalk] fatal: " + std::string(message) + "\n";
}

// Writes fatal_line(message) to standard error and ends the process
// with status 2: for what no input is meant to cause (a failed write, no memory).
[[noreturn]] void fatal(std::string_view message);

}  // namespace boxwalk

// platform.h: what the program needs from the operating system: arguments,
// the whole-file load, error texts and the two output streams.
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

#include "box.h"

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

// Memory that a file of unknown length is read into. It grows in place (the
// pages move, the bytes are not copied), so a pipe's bytes are held once, and
// what was never written to takes no memory.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(ReadBuffer&& other) noexcept
      : start_(other.start_), capacity_(other.capacity_), reserved_(other.reserved_) {
    other.start_ = nullptr;
    other.capacity_ = 0;
    other.reserved_ = 0;
  }
  ReadBuffer& operator=(ReadBuffer&&) = delete;
  ReadBuffer(const ReadBuffer&) = delete;
  ~ReadBuffer();

  // Makes room for at least `size` bytes in all, keeping the bytes already
  // there. False when the system has no more memory or address space for it.
  bool grow_to(std::size_t size);
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(start_); }
  std::size_t capacity() const { return capacity_; }

 private:
  void* start_ = nullptr;
  std::size_t capacity_ = 0;  // usable bytes from start_
  std::size_t reserved_ = 0;  // address space held from start_ (Windows only)
};

// The next capacity of a read buffer that is full at `capacity` bytes: twice as
// much, but at most 256 MiB more, so that little memory is committed, and (where
// size_t is 32 bits) little address space asked for, past the end of the input.
inline std::size_t next_read_capacity(std::size_t capacity) {
  constexpr std::size_t first = 64 * 1024;
  constexpr std::size_t largest_step = std::size_t{256} << 20;
  const std::size_t step = std::clamp(capacity, first, largest_step);
  return capacity > SIZE_MAX - step ? SIZE_MAX : capacity + step;
}

// The bytes of one file: a read-only mapping, or a buffer filled by reading.
class FileBytes {
 public:
  FileBytes() = default;  // no bytes
  FileBytes(ReadBuffer buffer, std::size_t size) : size_(size), buffer_(std::move(buffer)) {}
  // Owns the mapping and the open file it maps; the file stays open so that
  // check_not_shrunk can ask for its size after the listing.
  FileBytes(const void* mapping, std::size_t size, NativeFile file)
      : mapping_(mapping), size_(size), file_(file) {}
  FileBytes(FileBytes&& other) noexcept
      : mapping_(other.mapping_), size_(other.size_), file_(other.file_),
        buffer_(std::move(other.buffer_)) {
    other.mapping_ = nullptr;  // the file goes with the mapping
    other.size_ = 0;
  }
  FileBytes& operator=(FileBytes&&) = delete;
  FileBytes(const FileBytes&) = delete;
  ~FileBytes();

  Bytes bytes() const {
    if (mapping_ != nullptr) return {static_cast<const std::uint8_t*>(mapping_), size_};
    return {buffer_.data(), size_};
  }

  // Ends the process as the fault handlers do (FILE_SHRANK_LINE, status 2) when
  // the mapped file is now shorter than the mapping, or its size cannot be had:
  // a file cut inside its last mapped page faults nowhere, the lost bytes just
  // read as zeros, so the listing may have shown bytes the file never held.
  // Returns when the file is as long as it was; a buffer needs no check.
  void check_not_shrunk() const;

 private:
  const void* mapping_ = nullptr;
  std::size_t size_ = 0;
  NativeFile file_{};  // open while mapping_ is set
  ReadBuffer buffer_;
};

// What standard error gets when the mapped file turned out shorter, or could not
// be read, while it was listed.
inline constexpr std::string_view FILE_SHRANK_LINE =
    "[boxwalk] fatal: the file could not be read while listing it (it may have shrunk)\n";

// Loads the whole file at `path`: a regular non-empty file is mapped read-only,
// anything else (or a file that cannot be mapped) is read to its end. On failure
// returns nothing and sets `error` to "{message} (os error {code})" or "out of memory".
std::optional<FileBytes> load_file(const NativeChar* path, std::string& error);

// Reads standard input from where it stands to its end, as bytes, with the
// same failures as load_file.
std::optional<FileBytes> load_standard_input(std::string& error);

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

// Makes a fault while reading the mapped file (it shrank under the program) end
// the process with a short message and status 2 instead of a crash.
void install_fault_handlers();

// Writes "[boxwalk] fatal: {message}\n" to standard error and ends the process
// with status 2: for what no input is meant to cause (a failed write, no memory).
[[noreturn]] void fatal(std::string_view message);

}  // namespace boxwalk

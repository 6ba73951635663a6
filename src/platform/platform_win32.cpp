// platform_win32.cpp: the platform layer on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/output_buffer.h"
#include "platform/platform.h"
#include "text/text.h"

namespace boxwalk {

namespace {

// UTF-16 as UTF-8, each unpaired surrogate as U+FFFD. The units are copied
// because wchar_t and std::uint16_t are distinct types that may not alias.
std::string utf8_from_wide(const wchar_t* text, std::size_t length) {
  const std::vector<std::uint16_t> units(text, text + length);
  return decode_utf16(units);
}

// Frees what FormatMessageW allocated, however the conversion ends.
struct LocalFreer {
  wchar_t* text = nullptr;
  ~LocalFreer() {
    if (text != nullptr) LocalFree(text);
  }
};

// Closes a handle when the load is done, on every path but the one that hands
// it on (handle set to nullptr).
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

std::string last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

}  // namespace

std::string os_error_text(int code) {
  LocalFreer buffer;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0,
      // With ALLOCATE_BUFFER the argument is really a wchar_t**.
      reinterpret_cast<wchar_t*>(&buffer.text), 0, nullptr);
  std::string message = length != 0 && buffer.text != nullptr ? utf8_from_wide(buffer.text, length)
                                                               : std::string();
  // System messages end with ".\r\n", some with a blank before it.
  if (message.find_first_not_of(" \t\r\n\f\v") == std::string::npos) message = "unknown error";
  return os_error_form(std::move(message), code);
}

FileSource::~FileSource() {
  if (owned_) CloseHandle(file_);
}

bool FileSource::read(std::uint64_t pos, std::uint8_t* out, std::size_t count) {
  if (!fits(size_, pos, count)) return false;
  std::uint64_t at = base_ + pos;
  while (count > 0) {
    // ReadFile counts in DWORDs; the offset rides in the OVERLAPPED, so the
    // read is positioned even on a handle opened for synchronous reads.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(count, DWORD{1} << 30));
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    // A failure, or nothing where the file had bytes: it ends sooner than it did.
    if (!ReadFile(file_, out, want, &got, &where) || got == 0) return false;
    out += got;
    at += got;
    count -= got;
  }
  return true;
}

bool FileSource::shrank() const {
  LARGE_INTEGER size{};
  return !GetFileSizeEx(file_, &size) || size.QuadPart < 0 ||
         static_cast<std::uint64_t>(size.QuadPart) < base_ + size_;
}

StreamSource::StreamSource(HANDLE file, bool owned) : file_(file), owned_(owned) {}

StreamSource::~StreamSource() {
  if (owned_) CloseHandle(file_);
}

std::size_t StreamSource::read_some(std::uint8_t* out, std::size_t count) {
  const auto want = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(file_, out, want, &got, nullptr)) {
    // A pipe whose writer has closed reports its end as this error.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    throw ReadFailed{last_error_text()};
  }
  return got;
}

namespace {

// A disk file for positioned reads from `base` on; anything else as a stream.
std::optional<Input> input_for(HANDLE file, bool owned, bool from_offset, std::string& error) {
  HandleCloser closer{owned ? file : nullptr};
  Input input;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    input.stream = std::make_unique<StreamSource>(file, owned);
    closer.handle = nullptr;
    return input;
  }
  LARGE_INTEGER size{};
  LARGE_INTEGER base{};
  if (!GetFileSizeEx(file, &size) ||
      (from_offset && !SetFilePointerEx(file, LARGE_INTEGER{}, &base, FILE_CURRENT))) {
    error = last_error_text();
    return std::nullopt;
  }
  const auto length = static_cast<std::uint64_t>(std::max(size.QuadPart, base.QuadPart) -
                                                 base.QuadPart);
  input.file = std::make_unique<FileSource>(file, owned,
                                            static_cast<std::uint64_t>(base.QuadPart), length);
  closer.handle = nullptr;
  return input;
}

}  // namespace

std::optional<Input> open_input(const wchar_t* path, std::string& error) {
  // Sharing write and delete lets a file that another program is still
  // writing be listed, as on POSIX.
  const HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return std::nullopt;
  }
  return input_for(file, true, false, error);
}

std::optional<Input> open_standard_input(std::string& error) {
  // ReadFile on the handle gives the bytes as they are, with no text-mode
  // translation; a redirected file is read from where it stands.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return std::nullopt;
  }
  if (input == nullptr) {
    error = os_error_text(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return input_for(input, false, true, error);
}

std::string argument_text(const wchar_t* arg) { return utf8_from_wide(arg, std::wcslen(arg)); }

namespace {

// Writes all of [data, data + size) to `handle`. Returns 0, or the error code
// of the failed write.
DWORD write_file(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD wrote = 0;
    if (!WriteFile(handle, data, want, &wrote, nullptr)) return GetLastError();
    data += wrote;
    size -= wrote;
  }
  return 0;
}

// Writes UTF-8 text to a console as UTF-16, since a console shows the bytes
// of WriteFile in its own code page. Returns 0, or the error code.
DWORD write_console(HANDLE handle, const char* data, std::size_t size) {
  constexpr std::size_t PIECE = 16 * 1024;
  std::vector<wchar_t> wide;
  while (size > 0) {
    std::size_t take = std::min(size, PIECE);
    // Cut between characters: back off over UTF-8 continuation bytes.
    if (take < size) {
      while (take > 1 && (static_cast<unsigned char>(data[take]) & 0xC0) == 0x80) --take;
    }
    const int count = MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(take), nullptr, 0);
    if (count <= 0) return GetLastError();
    wide.resize(static_cast<std::size_t>(count));
    MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(take), wide.data(), count);
    const wchar_t* rest = wide.data();
    auto left = static_cast<DWORD>(count);
    while (left > 0) {
      DWORD wrote = 0;
      if (!WriteConsoleW(handle, rest, left, &wrote, nullptr)) return GetLastError();
      rest += wrote;
      left -= wrote;
    }
    data += take;
    size -= take;
  }
  return 0;
}

// One of the standard handles, written as raw bytes (a line feed stays one
// byte) or, when it is a console, as UTF-16 text.
struct StdHandle {
  explicit StdHandle(DWORD which) : handle(GetStdHandle(which)) {
    DWORD mode = 0;
    console = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
              GetConsoleMode(handle, &mode) != 0;
  }
  DWORD write(const char* data, std::size_t size) const {
    return console ? write_console(handle, data, size) : write_file(handle, data, size);
  }

  HANDLE handle;
  bool console = false;
};

// Writes to a standard handle; a failed write ends the process.
struct HandleSink {
  StdHandle target;
  bool is_error;
  void write(const char* data, std::size_t size) const {
    const DWORD failure = target.write(data, size);
    if (failure == 0) return;
    // A reader that went away is no news to report, and a broken standard
    // error has nowhere to report to.
    if (failure == ERROR_BROKEN_PIPE || failure == ERROR_NO_DATA || is_error) std::_Exit(2);
    fatal("cannot write to standard output: " + os_error_text(static_cast<int>(failure)));
  }
};

}  // namespace

std::unique_ptr<std::streambuf> standard_output_buffer() {
  const StdHandle out(STD_OUTPUT_HANDLE);
  return std::make_unique<OutputBuffer<HandleSink>>(HandleSink{out, false}, true, out.console);
}

std::unique_ptr<std::streambuf> standard_error_buffer() {
  const StdHandle err(STD_ERROR_HANDLE);
  return std::make_unique<OutputBuffer<HandleSink>>(HandleSink{err, true}, false, err.console);
}

void fatal(std::string_view message) {
  const std::string line = fatal_line(message);
  (void)StdHandle(STD_ERROR_HANDLE).write(line.data(), line.size());
  std::_Exit(2);
}

}  // namespace boxwalk

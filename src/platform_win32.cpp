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

#include "output_buffer.h"
#include "platform.h"
#include "text.h"

namespace boxwalk {

FileBytes::~FileBytes() {
  if (mapping_ == nullptr) return;
  UnmapViewOfFile(mapping_);
  CloseHandle(file_);
}

namespace {

// Calls `each(base, size)` for each allocation that makes up the address space
// [start, start + size): a read buffer may span several adjacent reservations.
template <class Each>
void for_each_allocation(char* start, std::size_t size, Each each) {
  char* const end = start + size;
  for (char* base = start; base < end;) {
    char* next = base;
    MEMORY_BASIC_INFORMATION info{};
    while (next < end && VirtualQuery(next, &info, sizeof info) != 0 &&
           info.AllocationBase == base) {
      next = static_cast<char*>(info.BaseAddress) + info.RegionSize;
    }
    if (next == base) return;  // not an allocation: nothing more to walk
    each(base, static_cast<std::size_t>(std::min(next, end) - base));
    base = next;
  }
}

// Commits [from, to), allocation by allocation, since one call cannot span two.
bool commit(char* start, std::size_t reserved, char* from, char* to) {
  bool ok = true;
  for_each_allocation(start, reserved, [&](char* base, std::size_t size) {
    char* const lo = std::max(from, base);
    char* const hi = std::min(to, base + size);
    if (ok && lo < hi) {
      ok = VirtualAlloc(lo, static_cast<SIZE_T>(hi - lo), MEM_COMMIT, PAGE_READWRITE) != nullptr;
    }
  });
  return ok;
}

}  // namespace

ReadBuffer::~ReadBuffer() {
  if (start_ == nullptr) return;
  for_each_allocation(static_cast<char*>(start_), reserved_,
                      [](char* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); });
}

// Address space is reserved (which takes no memory) and committed as the bytes
// arrive. When the reservation is full, the range just past it is reserved as
// well, twice the size, so the buffer grows in place; only when that range is
// taken do the bytes move, once, to a larger reservation elsewhere. Reservations
// start small because Wine's cost of one grows with its size.
bool ReadBuffer::grow_to(std::size_t size) {
  if (size <= capacity_) return true;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t granule = system.dwAllocationGranularity;
  if (size > SIZE_MAX - (granule - 1)) return false;
  const std::size_t want = (size + granule - 1) / granule * granule;
  auto* const start = static_cast<char*>(start_);
  if (want > reserved_) {
    constexpr std::size_t first = std::size_t{16} << 20;
    const std::size_t more = std::max(want - reserved_, std::max(reserved_, first));
    if (start != nullptr &&
        VirtualAlloc(start + reserved_, more, MEM_RESERVE, PAGE_NOACCESS) == start + reserved_) {
      reserved_ += more;
    } else {
      // A fresh reservation: the first, or one elsewhere to move the bytes to.
      std::size_t fresh_size = reserved_ + more;
      void* fresh = VirtualAlloc(nullptr, fresh_size, MEM_RESERVE, PAGE_NOACCESS);
      if (fresh == nullptr && fresh_size > want) {
        fresh_size = want;
        fresh = VirtualAlloc(nullptr, fresh_size, MEM_RESERVE, PAGE_NOACCESS);
      }
      if (fresh == nullptr) return false;
      auto* const moved = static_cast<char*>(fresh);
      if (!commit(moved, fresh_size, moved, moved + want)) {
        VirtualFree(fresh, 0, MEM_RELEASE);
        return false;
      }
      if (start != nullptr) std::memcpy(moved, start, capacity_);
      ReadBuffer old;
      old.start_ = start_;
      old.reserved_ = reserved_;
      start_ = fresh;
      reserved_ = fresh_size;
      capacity_ = want;
      return true;
    }
  }
  if (!commit(start, reserved_, start + capacity_, start + want)) return false;
  capacity_ = want;
  return true;
}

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

namespace {

// Reads `file` to its end into a buffer that grows in place. `size_hint` is the
// size of a disk file (0 when unknown): one byte more is room to see its end.
std::optional<FileBytes> read_all(HANDLE file, std::uint64_t size_hint, std::string& error) {
  ReadBuffer buffer;
  if (size_hint >= SIZE_MAX || !buffer.grow_to(static_cast<std::size_t>(size_hint) + 1)) {
    error = "out of memory";
    return std::nullopt;
  }
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.capacity() && !buffer.grow_to(next_read_capacity(used))) {
      error = "out of memory";
      return std::nullopt;
    }
    // ReadFile counts in DWORDs; one call need not fill the buffer.
    const auto want =
        static_cast<DWORD>(std::min<std::size_t>(buffer.capacity() - used, MAXDWORD));
    DWORD got = 0;
    if (!ReadFile(file, buffer.data() + used, want, &got, nullptr)) {
      // A pipe whose writer has closed reports its end as this error.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      error = last_error_text();
      return std::nullopt;
    }
    if (got == 0) break;
    used += got;
  }
  if (used == 0) return FileBytes();
  return FileBytes(std::move(buffer), used);
}

// A read-only view of the first `size` bytes of `file`, or nothing if the
// system will not map it (then the caller reads instead).
const void* map_file(HANDLE file, std::uint64_t size) {
  // Naming the size makes the mapping fail, rather than come out short, if
  // the file shrank since its size was taken.
  const HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY,
                                            static_cast<DWORD>(size >> 32),
                                            static_cast<DWORD>(size), nullptr);
  if (section == nullptr) return nullptr;
  // The view keeps the section alive after its handle is closed.
  const HandleCloser closer{section};
  return MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
}

}  // namespace

std::optional<FileBytes> load_file(const wchar_t* path, std::string& error) {
  // Sharing write and delete lets a file that another program is still
  // writing be listed, as on POSIX.
  const HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return std::nullopt;
  }
  HandleCloser closer{file};
  if (GetFileType(file) != FILE_TYPE_DISK) return read_all(file, 0, error);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    error = last_error_text();
    return std::nullopt;
  }
  const auto length = static_cast<std::uint64_t>(size.QuadPart);
  // A zero-byte file cannot be mapped, and needs no buffer either.
  if (length == 0) return FileBytes();
  // Where size_t is 32 bits, a file of 4 GiB or more cannot be held: cutting its
  // size down to size_t would list a part of it as if it were the whole.
  if (!std::in_range<std::size_t>(length)) {
    error = "out of memory";
    return std::nullopt;
  }
  // A mapping costs nothing for the gigabytes of media the listing never looks at.
  if (const void* view = map_file(file, length)) {
    closer.handle = nullptr;
    return FileBytes(view, static_cast<std::size_t>(length), file);
  }
  return read_all(file, length, error);
}

std::optional<FileBytes> load_standard_input(std::string& error) {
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
  return read_all(input, 0, error);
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

[[noreturn]] void file_shrank() {
  (void)StdHandle(STD_ERROR_HANDLE).write(FILE_SHRANK_LINE.data(), FILE_SHRANK_LINE.size());
  std::_Exit(2);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  file_shrank();
}

}  // namespace

void FileBytes::check_not_shrunk() const {
  if (mapping_ == nullptr) return;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file_, &size) && size.QuadPart >= 0 &&
      static_cast<std::uint64_t>(size.QuadPart) >= size_) {
    return;
  }
  file_shrank();
}

std::unique_ptr<std::streambuf> standard_output_buffer() {
  const StdHandle out(STD_OUTPUT_HANDLE);
  return std::make_unique<OutputBuffer<HandleSink>>(HandleSink{out, false}, true, out.console);
}

std::unique_ptr<std::streambuf> standard_error_buffer() {
  const StdHandle err(STD_ERROR_HANDLE);
  return std::make_unique<OutputBuffer<HandleSink>>(HandleSink{err, true}, false, err.console);
}

void install_fault_handlers() {
  // A failed read of a mapped page (the file's volume went away, or a network
  // file shrank) raises this exception where the listing reads the byte.
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

void fatal(std::string_view message) {
  std::string line = "[boxwalk] fatal: ";
  line.append(message).append("\n");
  (void)StdHandle(STD_ERROR_HANDLE).write(line.data(), line.size());
  std::_Exit(2);
}

}  // namespace boxwalk

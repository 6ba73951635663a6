// platform_posix.cpp: the platform layer on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "output_buffer.h"
#include "platform.h"

namespace boxwalk {

FileBytes::~FileBytes() {
  if (mapping_ == nullptr) return;
  munmap(const_cast<void*>(mapping_), size_);
  close(file_);
}

ReadBuffer::~ReadBuffer() {
  if (start_ != nullptr) munmap(start_, capacity_);
}

bool ReadBuffer::grow_to(std::size_t size) {
  if (size <= capacity_) return true;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - (page - 1)) return false;
  const std::size_t want = (size + page - 1) / page * page;
  void* grown = MAP_FAILED;
  if (start_ == nullptr) {
    grown = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else {
#ifdef __linux__
    // The kernel moves the pages to a larger range if it must; nothing is copied.
    grown = mremap(start_, capacity_, want, MREMAP_MAYMOVE);
#else
    // Without mremap the bytes are copied once per growth, into a larger mapping.
    grown = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED) {
      std::memcpy(grown, start_, capacity_);
      munmap(start_, capacity_);
    }
#endif
  }
  if (grown == MAP_FAILED) return false;
  start_ = grown;
  capacity_ = want;
  return true;
}

std::string os_error_text(int code) { return os_error_form(std::strerror(code), code); }

namespace {

// Closes the descriptor when the load is done, on every path but the one that
// hands it on (fd set to -1).
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// Reads `fd` to its end into a buffer that grows in place. `size_hint` is the
// size of a regular file (0 when unknown): one byte more is room to see its end.
std::optional<FileBytes> read_all(int fd, std::uint64_t size_hint, std::string& error) {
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
    const ssize_t got = read(fd, buffer.data() + used, buffer.capacity() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = os_error_text(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used == 0) return FileBytes();
  return FileBytes(std::move(buffer), used);
}

}  // namespace

std::optional<FileBytes> load_file(const char* path, std::string& error) {
  int fd = -1;
  do fd = open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = os_error_text(errno);
    return std::nullopt;
  }
  FdCloser closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = os_error_text(errno);
    return std::nullopt;
  }
  const bool regular = S_ISREG(info.st_mode);
  // Where size_t is 32 bits, a file of 4 GiB or more cannot be held: cutting its
  // size down to size_t would list a part of it as if it were the whole.
  if (regular && !std::in_range<std::size_t>(info.st_size)) {
    error = "out of memory";
    return std::nullopt;
  }
  if (regular && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    // A mapping costs nothing for the gigabytes of media the listing never looks at.
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping != MAP_FAILED) {
      closer.fd = -1;
      return FileBytes(mapping, size, fd);
    }
  }
  return read_all(fd, regular ? static_cast<std::uint64_t>(info.st_size) : 0, error);
}

std::optional<FileBytes> load_standard_input(std::string& error) {
  // Read, never mapped: a redirected file may have been read partly already.
  return read_all(STDIN_FILENO, 0, error);
}

std::string argument_text(const char* arg) { return arg; }

namespace {

// Writes all of [data, data + size) to `fd`, retrying short writes and EINTR.
// Returns 0, or the errno of the failed write.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

// Writes to a file descriptor; a failed write ends the process.
struct FdSink {
  int fd;
  void write(const char* data, std::size_t size) const {
    const int failure = write_all(fd, data, size);
    if (failure == 0) return;
    // A reader that went away (SIGPIPE ignored by our parent) is no news to
    // report, and a broken standard error has nowhere to report to.
    if (failure == EPIPE || fd == STDERR_FILENO) _exit(2);
    fatal("cannot write to standard output: " + os_error_text(failure));
  }
};

// Only write and _exit: this runs in a signal handler too.
[[noreturn]] void file_shrank() {
  (void)!write(STDERR_FILENO, FILE_SHRANK_LINE.data(), FILE_SHRANK_LINE.size());
  _exit(2);
}

extern "C" void on_bus_error(int) { file_shrank(); }

}  // namespace

void FileBytes::check_not_shrunk() const {
  if (mapping_ == nullptr) return;
  struct stat info {};
  if (fstat(file_, &info) == 0 && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) >= size_) {
    return;
  }
  file_shrank();
}

std::unique_ptr<std::streambuf> standard_output_buffer() {
  return std::make_unique<OutputBuffer<FdSink>>(FdSink{STDOUT_FILENO}, true,
                                                isatty(STDOUT_FILENO) == 1);
}

std::unique_ptr<std::streambuf> standard_error_buffer() {
  return std::make_unique<OutputBuffer<FdSink>>(FdSink{STDERR_FILENO}, false,
                                                isatty(STDERR_FILENO) == 1);
}

void install_fault_handlers() {
  struct sigaction action {};
  action.sa_handler = on_bus_error;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

void fatal(std::string_view message) {
  std::string line = "[boxwalk] fatal: ";
  line.append(message).append("\n");
  (void)write_all(STDERR_FILENO, line.data(), line.size());
  _exit(2);
}

}  // namespace boxwalk

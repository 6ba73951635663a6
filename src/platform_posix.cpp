// platform_posix.cpp: the platform layer on POSIX systems.
#include <fcntl.h>
#include <sys/ioctl.h>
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

std::string os_error_text(int code) { return os_error_form(std::strerror(code), code); }

FileSource::~FileSource() {
  if (owned_) close(file_);
}

bool FileSource::read(std::uint64_t pos, std::uint8_t* out, std::size_t count) {
  if (!fits(size_, pos, count)) return false;
  std::uint64_t at = base_ + pos;
  while (count > 0) {
    // One call reads at most 1 GiB, well inside ssize_t everywhere.
    const std::size_t want = std::min<std::size_t>(count, std::size_t{1} << 30);
    const ssize_t got = pread(file_, out, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file ends sooner than it did, or cannot be read
    out += got;
    at += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool FileSource::shrank() const {
  struct stat info {};
  return fstat(file_, &info) != 0 || info.st_size < 0 ||
         static_cast<std::uint64_t>(info.st_size) < base_ + size_;
}

StreamSource::StreamSource(int file, bool owned) : file_(file), owned_(owned) {
#ifdef F_SETPIPE_SZ
  // A pipe holds 64 KiB by default, and a reader that only reads (cat at least
  // writes what it read) finds it nearly empty each time, sleeps and is woken
  // for every write: that doubles the time a stream takes. A pipe of 1 MiB (what
  // an unprivileged process may ask for), read 1 MiB at a time, goes at cat's
  // speed. Nothing is lost when the system says no, or when this is no pipe.
  (void)fcntl(file, F_SETPIPE_SZ, 1 << 20);
#endif
}

StreamSource::~StreamSource() {
  if (owned_) close(file_);
}

std::size_t StreamSource::read_some(std::uint8_t* out, std::size_t count) {
#ifdef FIONREAD
  // Asking first how much the pipe holds is what lets the writer keep ahead: a
  // reader that goes straight back to read() finds the pipe just emptied, sleeps
  // and is woken by the writer's next small write, a hundred thousand times for
  // 2 GiB, which costs the whole pipeline half again cat's time. The answer
  // itself is not needed, and a stream that cannot give it is read all the same.
  int held = 0;
  (void)ioctl(file_, FIONREAD, &held);
#endif
  for (;;) {
    const ssize_t got = ::read(file_, out, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw ReadFailed{os_error_text(errno)};
  }
}

namespace {

// A regular file for positioned reads from `base` on; anything else as a stream.
std::optional<Input> input_for(int fd, bool owned, bool from_offset, std::string& error) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = os_error_text(errno);
    if (owned) close(fd);
    return std::nullopt;
  }
  Input input;
  const off_t base = from_offset && S_ISREG(info.st_mode) ? lseek(fd, 0, SEEK_CUR) : 0;
  if (S_ISREG(info.st_mode) && base >= 0) {
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, base) - base);
    input.file = std::make_unique<FileSource>(fd, owned, static_cast<std::uint64_t>(base), size);
  } else {
    input.stream = std::make_unique<StreamSource>(fd, owned);
  }
  return input;
}

}  // namespace

std::optional<Input> open_input(const char* path, std::string& error) {
  int fd = -1;
  do fd = open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = os_error_text(errno);
    return std::nullopt;
  }
  return input_for(fd, true, false, error);
}

std::optional<Input> open_standard_input(std::string& error) {
  // A redirected file may have been read partly already: it is read from where it stands.
  return input_for(STDIN_FILENO, false, true, error);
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

}  // namespace

std::unique_ptr<std::streambuf> standard_output_buffer() {
  return std::make_unique<OutputBuffer<FdSink>>(FdSink{STDOUT_FILENO}, true,
                                                isatty(STDOUT_FILENO) == 1);
}

std::unique_ptr<std::streambuf> standard_error_buffer() {
  return std::make_unique<OutputBuffer<FdSink>>(FdSink{STDERR_FILENO}, false,
                                                isatty(STDERR_FILENO) == 1);
}

void fatal(std::string_view message) {
  const std::string line = fatal_line(message);
  (void)write_all(STDERR_FILENO, line.data(), line.size());
  _exit(2);
}

}  // namespace boxwalk

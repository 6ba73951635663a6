// load_fuzz.cpp: the program's own loading of a file, both ways it can go: a
// regular file (mapped, or read when empty) and a FIFO (read to its end in
// growing steps). Each load must give back exactly the bytes written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform.h"

namespace {

// A folder of this process's own for the file and the FIFO, removed at exit. A
// plain array, so no destructor can run before the removal at exit.
char work_dir_name[] = "/tmp/boxwalk_load_fuzz_XXXXXX";

std::string work_dir() { return work_dir_name; }

void remove_work_dir() {
  unlink((work_dir() + "/input").c_str());
  unlink((work_dir() + "/fifo").c_str());
  rmdir(work_dir().c_str());
}

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0) std::abort();
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

void check_load(const std::string& path, const std::uint8_t* data, std::size_t size,
                const char* how) {
  std::string error;
  const auto loaded = boxwalk::load_file(path.c_str(), error);
  if (!loaded) {
    std::fprintf(stderr, "load_fuzz: %s load failed: %s\n", how, error.c_str());
    std::abort();
  }
  const boxwalk::Bytes bytes = loaded->bytes();
  if (bytes.size() != size || (size > 0 && std::memcmp(bytes.data(), data, size) != 0)) {
    std::fprintf(stderr, "load_fuzz: %s load gave %zu bytes for %zu written\n", how, bytes.size(),
                 size);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool created = [] {
    if (mkdtemp(work_dir_name) == nullptr) std::abort();
    return std::atexit(remove_work_dir) == 0;
  }();
  (void)created;

  const std::string file_path = work_dir() + "/input";
  const int fd = open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  write_all(fd, data, size);
  close(fd);
  check_load(file_path, data, size, "regular file");

  const std::string fifo_path = work_dir() + "/fifo";
  if (mkfifo(fifo_path.c_str(), 0600) != 0) std::abort();
  // The writer blocks in open until load_file opens the other end.
  std::thread writer([&] {
    const int wfd = open(fifo_path.c_str(), O_WRONLY);
    if (wfd < 0) std::abort();
    write_all(wfd, data, size);
    close(wfd);
  });
  check_load(fifo_path, data, size, "FIFO");
  writer.join();
  unlink(fifo_path.c_str());
  return 0;
}

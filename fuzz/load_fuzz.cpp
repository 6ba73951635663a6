// load_fuzz.cpp: the program's own reading of a file, both ways it can go: a
// regular file (positioned reads, only what the listing asks for) and a FIFO
// (a stream read once, keeping what the listing needs). Each must give back
// exactly the bytes written, and list them exactly as the whole file held in
// memory lists, in both modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "listing/file_listing.h"
#include "bytes/reads.h"
#include "listing/walker.h"
#include "platform/platform.h"
#include "print/text_printer.h"
#include "rules/rules.h"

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

[[noreturn]] void fail(const char* how, const char* what) {
  std::fprintf(stderr, "load_fuzz: %s: %s\n", how, what);
  std::abort();
}

// Opens `path` while a thread writes `data` to it when it is a FIFO (open
// blocks until both ends are open), and hands the input to `use`, which must
// read a stream to its end.
void with_input(const std::string& path, const std::uint8_t* data, std::size_t size, bool fifo,
                const std::function<void(boxwalk::Input&)>& use) {
  std::thread writer;
  if (fifo) {
    writer = std::thread([&] {
      const int wfd = open(path.c_str(), O_WRONLY);
      if (wfd < 0) std::abort();
      write_all(wfd, data, size);
      close(wfd);
    });
  }
  std::string error;
  auto input = boxwalk::open_input(path.c_str(), error);
  if (!input) fail(path.c_str(), error.c_str());
  if ((input->stream != nullptr) != fifo) fail(path.c_str(), "opened the wrong way");
  use(*input);
  if (writer.joinable()) writer.join();
}

// Every byte of the input, as the platform gives it.
std::vector<std::uint8_t> all_bytes(boxwalk::Input& input) {
  std::vector<std::uint8_t> bytes;
  if (input.file) {
    bytes.resize(static_cast<std::size_t>(input.file->size()));
    if (!input.file->read(0, bytes.data(), bytes.size())) fail("regular file", "read failed");
    return bytes;
  }
  std::uint8_t block[65536];
  while (const std::size_t got = input.stream->read_some(block, sizeof block)) {
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

// The listing after the File line, as `list` makes it into a printer, with
// the rules' findings at their boxes when `findings` (as the program's --all).
template <class List>
std::string listing_with(bool findings, List list) {
  std::ostringstream out;
  boxwalk::TextPrinter printer(out);
  boxwalk::RuleChecker rules;
  const boxwalk::AfterWalk after = [&](boxwalk::ByteSource& bytes) {
    rules.read_tables(bytes);
    boxwalk::tell_findings(rules.take(), printer);
  };
  const boxwalk::ListResult result =
      list(static_cast<boxwalk::Printer&>(printer), findings ? &after : nullptr, findings ? &rules : nullptr);
  return result.outcome == boxwalk::ListResult::Outcome::listed ? out.str() : result.error;
}

// As list_file makes it from the input.
std::string listing(boxwalk::Input& input, boxwalk::Mode mode, bool findings) {
  return listing_with(findings, [&](boxwalk::Printer& printer, const boxwalk::AfterWalk* after, boxwalk::Printer* facts) {
    return input.file ? boxwalk::list_source("f", *input.file, printer, mode, after, facts)
                      : boxwalk::list_stream("f", *input.stream, printer, mode, after, facts);
  });
}

// As it is made from bytes in memory.
std::string listing(const std::uint8_t* data, std::size_t size, boxwalk::Mode mode, bool findings) {
  boxwalk::MemorySource memory(boxwalk::Bytes(data, size));
  return listing_with(findings, [&](boxwalk::Printer& printer, const boxwalk::AfterWalk* after, boxwalk::Printer* facts) {
    return boxwalk::list_source("f", memory, printer, mode, after, facts);
  });
}

// The listing after the File line through on-demand reads of the bytes,
// whatever their size (list_source reads a small file whole instead), with
// the Size line list_source writes first.
std::string on_demand(const std::uint8_t* data, std::size_t size, boxwalk::Mode mode) {
  boxwalk::MemorySource memory(boxwalk::Bytes(data, size));
  std::ostringstream out;
  boxwalk::TextPrinter printer(out);
  try {
    boxwalk::SourceReads reads(memory);
    const boxwalk::FileView file(reads);
    printer.file_read("f", file.size());
    boxwalk::walk_file(file, printer, mode);
  } catch (const std::bad_alloc&) {
    return "read: out of memory";
  }
  return out.str();
}

// The input with the size field of one box header set to 0 ("to the end of the
// file"): the header is the one the first byte picks among the places that
// look like one (four letters after four bytes), at whatever depth it lies.
// With the first byte odd, more than a stream's first check of what it keeps
// (1 MiB) of zeros follows, so that the box runs on past it.
std::vector<std::uint8_t> with_size_zero(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> headers;
  for (std::size_t i = 0; i + 8 <= size; ++i) {
    bool letters = true;
    for (std::size_t j = 4; j < 8; ++j) {
      const std::uint8_t b = data[i + j];
      letters = letters && ((b >= 'a' && b <= 'z') || b == 0xA9 || b == ' ');
    }
    if (letters) headers.push_back(i);
  }
  if (size == 0 || headers.empty()) return {};
  std::vector<std::uint8_t> out(data, data + size);
  const std::size_t at = headers[data[0] % headers.size()];
  std::memset(out.data() + at, 0, 4);
  if (data[0] % 2 == 1) out.resize(out.size() + (1536u << 10), 0);
  return out;
}

// Reads the bytes through a file and a FIFO, and lists them both ways.
void check(const std::uint8_t* data, std::size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(data, size);
  const std::vector<std::uint8_t> zeroed = with_size_zero(data, size);
  if (!zeroed.empty()) check(zeroed.data(), zeroed.size());
  return 0;
}

namespace {

void check(const std::uint8_t* data, std::size_t size) {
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
  const std::string fifo_path = work_dir() + "/fifo";
  if (mkfifo(fifo_path.c_str(), 0600) != 0) std::abort();

  const std::vector<std::uint8_t> written(data, data + size);
  for (const bool fifo : {false, true}) {
    const std::string& path = fifo ? fifo_path : file_path;
    const char* how = fifo ? "FIFO" : "regular file";
    with_input(path, data, size, fifo, [&](boxwalk::Input& input) {
      if (all_bytes(input) != written) fail(how, "read other bytes than were written");
    });
    for (const boxwalk::Mode mode : {boxwalk::Mode::plain, boxwalk::Mode::all}) {
      // With --all the rules' findings too, which a stream gathers as a file does.
      const bool findings = mode == boxwalk::Mode::all;
      const std::string want = listing(data, size, mode, findings);
      with_input(path, data, size, fifo, [&](boxwalk::Input& input) {
        if (listing(input, mode, findings) != want) fail(how, "listed otherwise than from bytes in memory");
      });
      if (!fifo && on_demand(data, size, mode) != listing(data, size, mode, false)) {
        fail("on-demand reads", "listed otherwise than from bytes held whole");
      }
    }
  }
  unlink(fifo_path.c_str());
}

}  // namespace

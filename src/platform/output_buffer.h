// output_buffer.h: the stream buffer behind the program's standard output and
// standard error, over a platform writer.
#pragma once

#include <cstddef>
#include <cstring>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "text/terminal.h"

namespace boxwalk {

// How much of whole records a standard output that holds them keeps before
// writing them: a write costs a system call, a record is a few dozen bytes.
inline constexpr std::size_t HELD_RECORDS_LIMIT = std::size_t{64} << 10;

// A standard output that can hold whole records instead of writing each line:
// what run() asks of it for --json and --check.
class RecordOutput : public std::streambuf {
 public:
  // From here on each flush ends a record, and the records are written when they
  // reach HELD_RECORDS_LIMIT bytes or at write_held(). Not on a terminal, where a
  // person reads each record as it is made.
  virtual void hold_records() = 0;
  // Writes the records held: at the end of a file, and before standard error is
  // written, so that a reader of both streams sees them in the order they came.
  virtual void write_held() = 0;
};

// Holds what is written until a line break or a flush of the stream (buffered),
// or passes it on at once. A text from the file may carry a line feed inside one
// listing line; it is flushed there too. `Sink` is the platform's writer:
// sink.write(data, size) writes all of it or ends the process, so no failure
// comes back here.
//
// On a terminal (`terminal`), texts from the file are made harmless with
// terminal_line. That needs to know where a line ends, so a buffered stream holds
// everything until the flush that follows each line, and an unbuffered one takes
// each write as a line: only the line feed that ends a line stays one. Elsewhere
// the bytes pass unchanged, as scripts and files expect them.
//
// Holding records (hold_records), a flush writes nothing until the records
// held reach HELD_RECORDS_LIMIT: a record is never written in part, and one
// longer than the limit goes whole, at its flush.
template <class Sink>
class OutputBuffer : public RecordOutput {
 public:
  OutputBuffer(Sink sink, bool buffered, bool terminal = false)
      : sink_(std::move(sink)), buffered_(buffered), terminal_(terminal) {}
  ~OutputBuffer() override { flush_pending(); }

  void hold_records() override {
    if (!buffered_ || terminal_ || holding_) return;
    holding_ = true;
    pending_.reserve(2 * HELD_RECORDS_LIMIT);
  }
  void write_held() override { flush_pending(); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto size = static_cast<std::size_t>(n);
    if (!buffered_) {
      write_out(s, size);
      return n;
    }
    if (!terminal_ && !holding_ && std::memchr(s, '\n', size) != nullptr) {
      // Written now: a whole line (a record) goes out without a copy.
      if (pending_.empty()) {
        write_out(s, size);
      } else {
        pending_.append(s, size);
        flush_pending();
      }
      return n;
    }
    pending_.append(s, size);
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  int sync() override {
    if (!holding_ || pending_.size() >= HELD_RECORDS_LIMIT) flush_pending();
    return 0;
  }

 private:
  void flush_pending() {
    if (pending_.empty()) return;
    write_out(pending_.data(), pending_.size());
    pending_.clear();  // keeps the capacity: a line costs no allocation here
  }
  void write_out(const char* data, std::size_t size) {
    if (!terminal_) {
      sink_.write(data, size);
      return;
    }
    const std::string shown = terminal_line(std::string_view(data, size));
    sink_.write(shown.data(), shown.size());
  }

  Sink sink_;
  bool buffered_;
  bool terminal_;
  bool holding_ = false;
  std::string pending_;
};

}  // namespace boxwalk

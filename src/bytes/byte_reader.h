// byte_reader.h: a cursor over a box's payload that reads big-endian fields
// in order and stops at the payload's end. A read that would pass the end
// yields zeros and leaves the reader at the end, failed for good, so a run of
// reads is checked once (`if (r.ran_out())`) instead of at every offset.
#pragma once

#include <cstdint>

#include "bytes/box.h"

namespace boxwalk {

class ByteReader {
 public:
  explicit ByteReader(Bytes bytes) : bytes_(bytes) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(unsigned_of(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(unsigned_of(2)); }
  std::uint32_t u24() { return static_cast<std::uint32_t>(unsigned_of(3)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_of(4)); }
  std::uint64_t u64() { return unsigned_of(8); }
  // An unsigned field of `count` bytes, 0 to 8 (a width the file states).
  std::uint64_t uint(std::uint64_t count) { return unsigned_of(count); }
  // A field of 64 bits when `wide` (a full box of version 1), else of 32.
  std::uint64_t u32_or_u64(bool wide) { return wide ? u64() : u32(); }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  // A 16.16 fixed-point field, as its 32 bits (the forms in print/text.h show it).
  std::uint32_t fixed16_16() { return u32(); }
  // A box type or any other four-byte code.
  FourCC fourcc() {
    const Bytes b = bytes(4);
    return b.empty() ? FourCC{} : FourCC{b[0], b[1], b[2], b[3]};
  }
  // The next `count` bytes, or an empty span (and failure) when fewer are left.
  Bytes bytes(std::uint64_t count) {
    if (!take(count)) return {};
    return bytes_at(bytes_, pos_ - count, count);
  }
  // The bytes from here to the end (none once failed); the reader is then at the end.
  Bytes rest() {
    if (failed_) return {};
    const Bytes out = bytes_at(bytes_, pos_, bytes_.size() - pos_);
    pos_ = bytes_.size();
    return out;
  }
  void skip(std::uint64_t count) { take(count); }
  // Moves to `pos` from the start of the bytes; past the end fails.
  void seek(std::uint64_t pos) {
    if (failed_) return;
    if (pos > bytes_.size()) {
      fail();
      return;
    }
    pos_ = pos;
  }

  // True once any read or skip has asked for more than was left.
  bool ran_out() const { return failed_; }
  // Where the next read starts, from the start of the bytes.
  std::uint64_t position() const { return pos_; }
  std::uint64_t left() const { return bytes_.size() - pos_; }
  // True when `count` more bytes can be read.
  bool has(std::uint64_t count) const { return !failed_ && fits(bytes_.size(), pos_, count); }

 private:
  void fail() {
    failed_ = true;
    pos_ = bytes_.size();
  }
  bool take(std::uint64_t count) {
    if (failed_ || !fits(bytes_.size(), pos_, count)) {
      fail();
      return false;
    }
    pos_ += count;
    return true;
  }
  std::uint64_t unsigned_of(std::uint64_t count) {
    if (count > 8 || !take(count)) {
      fail();
      return 0;
    }
    std::uint64_t value = 0;
    for (const std::uint8_t b : bytes_at(bytes_, pos_ - count, count)) value = value << 8 | b;
    return value;
  }

  Bytes bytes_;
  std::uint64_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace boxwalk

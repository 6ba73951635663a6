// text.h: UTF-8 checks and decoding, UTF-16 decoding and hex pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bytes/box.h"

namespace boxwalk {

// One step of UTF-8 decoding: the code point and the bytes it used, or
// valid == false with `length` covering the maximal ill-formed subpart (>= 1)
// and `cp` U+FFFD.
struct Utf8Step {
  char32_t cp;
  std::size_t length;
  bool valid;
};

// The step at bytes[i], i < bytes.size().
Utf8Step utf8_step(Bytes bytes, std::size_t i);

// True when `bytes` is well-formed UTF-8: no overlongs, no surrogates, nothing
// above U+10FFFF and no sequence cut short at the end.
bool is_valid_utf8(Bytes bytes);

// `bytes` decoded as UTF-8, each maximal ill-formed subpart replaced by one U+FFFD.
// Well-formed input comes back byte for byte, NULs included.
std::string decode_utf8_lossy(Bytes bytes);

// UTF-16 code units as UTF-8. An unpaired surrogate becomes U+FFFD; a high
// surrogate followed by a non-low unit leaves that unit to be decoded on its own.
std::string decode_utf16(std::span<const std::uint16_t> units);

// Appends `cp` (at most U+10FFFF, not a surrogate) encoded as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// `bytes` without the NUL bytes at its end: C strings in files, and what the
// text form of a preview shows.
Bytes without_trailing_nuls(Bytes bytes);

// Appends each byte as two lower-case hex digits, `separator` between pairs.
void append_hex(std::string& out, Bytes bytes, std::string_view separator);

// Bytes as lower-case hex without separators.
std::string hex_text(Bytes bytes);

// The type bytes as a line shows them: 0x20..0x7E kept, 0xA9 as '@', anything
// else as '?'.
std::string type_text(const FourCC& type);

}  // namespace boxwalk

// text.cpp: UTF-8 checks and decoding, UTF-16 decoding and hex pairs.
#include "text/text.h"

#include <cstddef>

namespace boxwalk {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

}  // namespace

// Requires i < bytes.size(). Leads C0, C1, F5..FF and stray continuation bytes fail with length 1.
// E0 80 also fails with length 1, so the 80 starts the next step. A cut-off E2 82 at the end fails
// with length 2.
Utf8Step utf8_step(Bytes bytes, std::size_t i) {
  const std::uint8_t lead = bytes[i];
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  // The allowed range of the second byte is what excludes overlongs, surrogates
  // and values above U+10FFFF; later bytes are always 80..BF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // cp starts with the lead's payload bits and gains 6 bits per continuation byte: C3 A9 gives
  // (0x03 << 6) | 0x29 = U+00E9.
  if (lead >= 0xC2 && lead <= 0xDF) { need = 1; cp = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2; cp = lead & 0x0F;
    // A0 as the floor rejects overlong encodings below U+0800; ED's 9F ceiling rejects the
    // surrogates D800..DFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3; cp = lead & 0x07;
    // 90 as the floor rejects encodings below U+10000; F4's 8F ceiling keeps results at or below
    // U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {REPLACEMENT, 1, false};
  }
  std::size_t used = 1;
  for (; used <= need; ++used) {
    if (i + used >= bytes.size()) return {REPLACEMENT, used, false};
    const std::uint8_t b = bytes[i + used];
    if (b < lo || b > hi) return {REPLACEMENT, used, false};
    cp = cp << 6 | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, used, true};
}

bool is_valid_utf8(Bytes bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// E2 82 41 gives one U+FFFD for the two-byte subpart, then 'A'.
std::string decode_utf8_lossy(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), step.length);
    } else {
      append_utf8(out, REPLACEMENT);
    }
    i += step.length;
  }
  return out;
}

// A pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate advances one
// unit, so the next unit is decoded on its own.
std::string decode_utf16(std::span<const std::uint16_t> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_utf8(out, unit);
    } else if (unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else {
      append_utf8(out, REPLACEMENT);
    }
  }
  return out;
}

// Picks the form by range: U+00E9 becomes C3 A9. Input is not checked against the surrogate or
// U+10FFFF limits.
void append_utf8(std::string& out, char32_t cp) {
  auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | cp >> 12);
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | cp >> 18);
    put(0x80 | (cp >> 12 & 0x3F));
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// Only NULs at the end go; NULs inside stay, and all-NUL input becomes empty.
Bytes without_trailing_nuls(Bytes bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  return bytes;
}

std::string hex_text(Bytes bytes) {
  std::string out;
  append_hex(out, bytes, "");
  return out;
}

std::string type_text(const FourCC& type) {
  // Each position starts as '?' and is overwritten only for printable ASCII or 0xA9.
  std::string text(4, '?');
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t b = type[i];
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(b);
    else if (b == 0xA9) text[i] = '@';
  }
  return text;
}

void append_hex(std::string& out, Bytes bytes, std::string_view separator) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  // With no separator, the output is resized once and written through a pointer. Otherwise the
  // separator goes only between pairs, never before the first or after the last.
  if (separator.empty()) {
    // Two digits a byte, written in place.
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* digit = out.data() + at;
    for (const std::uint8_t b : bytes) {
      *digit++ = DIGITS[b >> 4];
      *digit++ = DIGITS[b & 0x0F];
    }
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.append(separator);
    out.push_back(DIGITS[bytes[i] >> 4]);
    out.push_back(DIGITS[bytes[i] & 0x0F]);
  }
}

}  // namespace boxwalk

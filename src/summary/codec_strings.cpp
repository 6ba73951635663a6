// codec_strings.cpp: codec strings and names from configuration bytes.
#include "summary/codec_strings.h"

#include <cstdio>

namespace boxwalk {

namespace {

// Zero-padded to at least `width` hex digits, uppercase unless `upper` is false; the 24-char
// buffer holds any 64-bit value's 16 digits.
std::string hex(std::uint64_t value, int width, bool upper = true) {
  char text[24];
  std::snprintf(text, sizeof text, upper ? "%0*llX" : "%0*llx", width,
                static_cast<unsigned long long>(value));
  return text;
}

// Zero-padded decimal, so decimal(4, 2) gives "04" and decimal(10, 2) gives "10".
std::string decimal(std::uint64_t value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(value));
  return text;
}

std::string format_text(const FourCC& format) {
  std::string text;
  for (std::uint8_t byte : format) {
    // Bytes outside printable ASCII become '?', so the text always has four characters before
    // trimming.
    text += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string avc_codec_string(const FourCC& format, Bytes avcc) {
  if (avcc.size() < 4) return format_text(format);
  // Bytes 1 to 3 become six uppercase hex digits: 0x64, 0x00, 0x1F with avc1 give "avc1.64001F".
  return format_text(format) + "." + hex(avcc[1], 2) + hex(avcc[2], 2) + hex(avcc[3], 2);
}

std::string hevc_codec_string(const FourCC& format, Bytes hvcc) {
  if (hvcc.size() < 13) return format_text(format);
  const std::uint8_t first = hvcc[1];
  // The top two bits are the profile space, written as a letter A to C only when nonzero; the low
  // five bits are the profile.
  const unsigned space = first >> 6;
  const bool high_tier = (first & 0x20) != 0;
  std::string text = format_text(format) + ".";
  if (space > 0) text += static_cast<char>('A' + space - 1);
  text += std::to_string(first & 0x1f) + ".";
  std::uint32_t flags = 0;
  for (std::size_t i = 2; i < 6; ++i) flags = flags << 8 | hvcc[i];
  std::uint32_t reversed = 0;
  // Byte 2 ends up as the lowest bits: flag bytes 60 00 00 00 reverse to 0x00000006, written "6"
  // because hex width 1 adds no padding.
  for (int bit = 0; bit < 32; ++bit) reversed |= ((flags >> bit) & 1u) << (31 - bit);
  text += hex(reversed, 1) + "." + (high_tier ? "H" : "L") + std::to_string(hvcc[12]);
  std::size_t last = 11;  // the constraint bytes are hvcc[6..11]; zeros at their end go
  while (last >= 6 && hvcc[last] == 0) --last;
  // When all six bytes are zero, `last` stops at 5 and no constraint byte is written; B0 00 00 00
  // 00 00 gives ".B0".
  for (std::size_t i = 6; i <= last && last >= 6; ++i) text += "." + hex(hvcc[i], 2);
  return text;
}

std::string av1_codec_string(Bytes av1c) {
  if (av1c.size() < 3) return "av01";
  // av1c[1] = 0x04 gives profile 0 and level 4; with av1c[2] = 0 the result is "av01.0.04M.08".
  const unsigned profile = av1c[1] >> 5;
  const unsigned level = av1c[1] & 0x1f;
  const bool high_tier = (av1c[2] & 0x80) != 0;
  const bool high_bit_depth = (av1c[2] & 0x40) != 0;
  const bool twelve_bit = (av1c[2] & 0x20) != 0;
  const unsigned depth = high_bit_depth ? (twelve_bit ? 12 : 10) : 8;
  return "av01." + std::to_string(profile) + "." + decimal(level, 2) + (high_tier ? "H" : "M") +
         "." + decimal(depth, 2);
}

std::string vp9_codec_string(const FourCC& format, Bytes vpcc) {
  if (vpcc.size() < 7) return format_text(format);
  // Bytes 4 and 5 come after the full box's version and flags, and byte 6's high nibble is the
  // depth: 00 0A 80 gives ".00.10.08".
  return format_text(format) + "." + decimal(vpcc[4], 2) + "." + decimal(vpcc[5], 2) + "." +
         decimal(vpcc[6] >> 4, 2);
}

std::string mpeg4_codec_string(const FourCC& format, std::uint64_t object_type,
                               std::uint64_t detail) {
  std::string text = format_text(format) + "." + hex(object_type, 2, false);
  // A detail of 0 is left out, so object type 0x40 with detail 2 gives "mp4a.40.2" and with detail
  // 0 gives "mp4a.40".
  if (detail != 0) text += "." + std::to_string(detail);
  return text;
}

std::string plain_codec_string(const FourCC& format) {
  const std::string text = format_text(format);
  // Only these two formats are lowercased; any other format, such as "ac-3", is returned as its
  // trimmed text.
  if (text == "Opus") return "opus";
  if (text == "fLaC") return "flac";
  return text;
}

}  // namespace boxwalk

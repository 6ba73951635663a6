// decoded_box.cpp: the small readers the decoders of tracks and fragments share.
#include "decoders/decoded_box.h"

namespace boxwalk {

std::string hex_text(Bytes bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15u]);
  }
  return out;
}

std::string decimal_text(std::int64_t value, unsigned places) {
  const bool negative = value < 0;
  // The magnitude as unsigned, so that the most negative value does not overflow.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1u : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - places);
  std::string fraction = digits.substr(digits.size() - places);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = negative ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out == "-0" ? "0" : out;
}

std::string fixed_8_8_text(std::int16_t value) {
  // 1/256 is 0.00390625: eight places hold every step exactly.
  return decimal_text(std::int64_t{value} * 390625, 8);
}

std::string fourcc_text(Bytes bytes, std::uint64_t pos) {
  std::string text(4, '?');
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t b = fits(bytes.size(), pos + i, 1) ? byte_at(bytes, pos + i) : 0;
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(b);
    else if (b == 0xA9) text[i] = '@';
  }
  return text;
}

}  // namespace boxwalk

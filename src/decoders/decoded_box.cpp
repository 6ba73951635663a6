// decoded_box.cpp: the small readers the decoders of tracks and fragments share.
#include "decoders/decoded_box.h"

#include "text/text.h"

namespace boxwalk {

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
  FourCC type{};  // a byte past the end as 0, shown as '?'
  for (std::size_t i = 0; i < 4; ++i) {
    if (fits(bytes.size(), pos, i + 1)) type[i] = byte_at(bytes, pos + i);
  }
  return type_text(type);
}

}  // namespace boxwalk

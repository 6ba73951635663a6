// box_types.h: box types as constants ("moov"_4cc) and as text (type_text). What
// each type is to the listing is the registry's (decoders/registry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes/box.h"
#include "text/text.h"

namespace boxwalk {

// "moov"_4cc: the four bytes of a type written as a literal of exactly four
// characters ("\xA9" "nam" for a type that begins with 0xA9).
consteval FourCC operator""_4cc(const char* text, std::size_t length) {
  if (length != 4) throw "a box type has four bytes";
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// The type bytes as one big-endian number: the registry's sort key, and an item's
// key index beside `keys`.
constexpr std::uint32_t type_key(const FourCC& type) {
  return std::uint32_t{type[0]} << 24 | std::uint32_t{type[1]} << 16 |
         std::uint32_t{type[2]} << 8 | type[3];
}

}  // namespace boxwalk

// chapters.cpp: the chapter list of a `chpl` box.
#include "decoders/chapters.h"

#include <cstdio>

#include "print/text.h"

namespace boxwalk {

std::optional<std::vector<Chapter>> decode_chapters(Bytes payload) {
  if (payload.empty() || payload[0] > 1) return std::nullopt;
  std::uint64_t pos = payload[0] == 1 ? 8 : 4;
  if (!fits(payload.size(), pos, 1)) return std::nullopt;
  const std::uint8_t count = byte_at(payload, pos++);
  std::vector<Chapter> chapters;
  for (std::uint8_t i = 0; i < count; ++i) {
    const auto start = read_u64_be(payload, pos);
    if (!start || !fits(payload.size(), pos + 8, 1)) return std::nullopt;
    const std::uint8_t length = byte_at(payload, pos + 8);
    if (!fits(payload.size(), pos + 9, length)) return std::nullopt;
    const Bytes title = bytes_at(payload, pos + 9, length);
    if (!is_valid_utf8(title)) return std::nullopt;
    chapters.push_back(Chapter{pos, *start, std::string(title.begin(), title.end())});
    pos += 9u + length;
  }
  if (pos != payload.size()) return std::nullopt;
  return chapters;
}

std::string chapter_time(std::uint64_t start) {
  const std::uint64_t ms = start / 10000;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                static_cast<unsigned>(ms % 1000));
  return text;
}

}  // namespace boxwalk

// chapters.cpp: the chapter list of a `chpl` box.
#include "decoders/chapters.h"

#include <cstdio>

#include "text/text.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

// ByteReader keeps going after it runs short and only records that it ran out, so every value read
// before a `ran_out()` check must be treated as unchecked. A version above 1 is refused outright.
std::optional<std::vector<Chapter>> decode_chapters(Bytes payload) {
  ByteReader r(payload);
  const std::uint8_t version = r.u8();
  if (r.ran_out() || version > 1) return std::nullopt;
  // Version 0 skips 3 flag bytes and version 1 skips 7, so the count byte sits at offset 4 or 8.
  r.skip(version == 1 ? 7 : 3);  // flags, and in version 1 four reserved bytes
  const std::uint8_t count = r.u8();
  if (r.ran_out()) return std::nullopt;
  std::vector<Chapter> chapters;
  for (std::uint8_t i = 0; i < count; ++i) {
    // The entry's offset is taken before its start time is read, so it points at the entry's first
    // byte.
    const std::uint64_t at = r.position();
    const std::uint64_t start = r.u64();
    // The length byte is read first, then that many title bytes follow it.
    const Bytes title = r.bytes(r.u8());
    if (r.ran_out() || !is_valid_utf8(title)) return std::nullopt;
    chapters.push_back(Chapter{at, start, std::string(title.begin(), title.end())});
  }
  // The list fills the box.
  if (r.left() != 0) return std::nullopt;
  return chapters;
}

std::string chapter_time(std::uint64_t start) {
  // Dividing by 10000 cuts 100 ns units to whole milliseconds. For example, 37230450000 gives
  // 3723045 ms, which prints as "1:02:03.045".
  const std::uint64_t ms = start / 10000;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                static_cast<unsigned>(ms % 1000));
  return text;
}

}  // namespace boxwalk

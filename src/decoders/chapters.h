// chapters.h: the chapter list of a `chpl` box (Nero chapters, as ffmpeg and
// others write them in a `udta`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes/box.h"

namespace boxwalk {

struct Chapter {
  std::uint64_t offset = 0;  // of the entry, from the payload start
  std::uint64_t start = 0;   // in 100 ns units
  std::string title;         // UTF-8
};

// The chapters of a `chpl` payload: version and flags, 4 reserved bytes in
// version 1, an 8-bit count, then per chapter a 64-bit start time, an 8-bit
// title length and the title. Nothing when a chapter does not fit, a title is
// not UTF-8, or bytes are left over.
std::optional<std::vector<Chapter>> decode_chapters(Bytes payload);

// A start time in 100 ns units as h:mm:ss.mmm (milliseconds cut, not rounded).
std::string chapter_time(std::uint64_t start);

}  // namespace boxwalk

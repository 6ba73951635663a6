// signature.h: what a file is when it is not an MP4: the signatures other
// common formats begin with.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "bytes/box.h"

namespace boxwalk {

// How many of a file's first bytes other_format looks at.
inline constexpr std::size_t SIGNATURE_BYTES = 512;

// The name of the format whose signature `head` (a file's first bytes, at most
// SIGNATURE_BYTES of them) begins with, for example "PNG image", or nothing.
// `whole` is true when `head` is the whole file. Plain text is text that is
// valid UTF-8 with no control character but tab, line feed, form feed and
// carriage return (a character cut at the end of a partial head allowed).
std::optional<std::string_view> other_format(Bytes head, bool whole);

}  // namespace boxwalk

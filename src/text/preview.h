// preview.h: the one-line preview of a payload.
#pragma once

#include <cstddef>
#include <string>

#include "bytes/box.h"

namespace boxwalk {

// Leading bytes of a payload that a preview looks at and shows.
inline constexpr std::size_t PREVIEW_LIMIT = 80;

// "\"text\"" when the first PREVIEW_LIMIT bytes read as UTF-8 text (trailing NULs
// dropped, line feeds shown as \n), else "hex: 0a 0b ..."; either followed by
// "..." when the payload is longer than PREVIEW_LIMIT. Never contains a line feed.
std::string preview_payload(Bytes payload);

// True when preview_payload shows `payload` in its text form: its first
// PREVIEW_LIMIT bytes are UTF-8 text.
bool preview_is_text(Bytes payload);

}  // namespace boxwalk

// preview.cpp: the one-line preview of a payload.
#include "text/preview.h"

#include <algorithm>

#include "text/text.h"

namespace boxwalk {

namespace {

// NUL, tab, line feed, carriage return, printable ASCII and every high-bit byte.
bool passes_byte_screen(std::uint8_t b) {
  return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b != 0x7F);
}

// "\"{}\"": trailing NULs removed, each line feed shown as backslash and n.
std::string text_form(Bytes shown) {
  std::string out = "\"";
  for (const std::uint8_t b : without_trailing_nuls(shown)) {
    if (b == 0x0A) out.append("\\n");
    else out.push_back(static_cast<char>(b));
  }
  out.push_back('"');
  return out;
}

}  // namespace

bool preview_is_text(Bytes payload) {
  const Bytes shown = payload.first(std::min(payload.size(), PREVIEW_LIMIT));
  return std::all_of(shown.begin(), shown.end(), passes_byte_screen) && is_valid_utf8(shown);
}

std::string preview_payload(Bytes payload) {
  const Bytes shown = payload.first(std::min(payload.size(), PREVIEW_LIMIT));
  std::string out;
  if (preview_is_text(payload)) {
    out = text_form(shown);
  } else {
    out = "hex: ";
    append_hex(out, shown, " ");
  }
  if (payload.size() > PREVIEW_LIMIT) out.append("...");
  return out;
}

}  // namespace boxwalk

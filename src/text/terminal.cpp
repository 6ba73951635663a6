// terminal.cpp: what a line becomes when a person reads it on a terminal.
#include "text/terminal.h"

#include <cstdint>

#include "bytes/box.h"
#include "text/text.h"

namespace boxwalk {

namespace {

// "\x" and the byte's two hex digits.
void append_byte_escape(std::string& out, std::uint8_t byte) {
  out.append("\\x");
  append_hex(out, Bytes(&byte, 1), "");
}

// "\u{" and four hex digits and "}"; only code points below U+10000 come here.
void append_code_point_escape(std::string& out, char32_t cp) {
  const std::uint8_t units[] = {static_cast<std::uint8_t>(cp >> 8),
                                static_cast<std::uint8_t>(cp & 0xFF)};
  out.append("\\u{");
  append_hex(out, units, "");
  out.push_back('}');
}

}  // namespace

std::string escape_for_terminal(std::string_view text) {
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.valid) {
      for (std::size_t k = 0; k < step.length; ++k) append_byte_escape(out, bytes[i + k]);
    } else if (step.cp == 0x00) {
      out.append("\\0");
    } else if (step.cp == 0x0A) {
      out.append("\\n");
    } else if (step.cp == 0x0D) {
      out.append("\\r");
    } else if (step.cp == 0x09 || !is_escaped_code_point(step.cp)) {
      out.append(text.substr(i, step.length));
    } else if (step.cp < 0x20 || step.cp == 0x7F) {
      append_byte_escape(out, bytes[i]);
    } else {
      append_code_point_escape(out, step.cp);
    }
    i += step.length;
  }
  return out;
}

std::string terminal_line(std::string_view line) {
  if (line.empty() || line.back() != '\n') return escape_for_terminal(line);
  std::string out = escape_for_terminal(line.substr(0, line.size() - 1));
  out.push_back('\n');
  return out;
}

}  // namespace boxwalk

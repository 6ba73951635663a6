// signature.cpp: what a file is when it is not an MP4.
#include "listing/signature.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text/text.h"

namespace boxwalk {

namespace {

bool starts_with(Bytes bytes, std::string_view prefix, std::size_t at = 0) {
  return fits(bytes.size(), at, prefix.size()) &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The kind of RIFF file by its form type at byte 8.
std::string_view riff_kind(Bytes head) {
  if (starts_with(head, "WEBP", 8)) return "WebP image";
  if (starts_with(head, "WAVE", 8)) return "WAV audio";
  if (starts_with(head, "AVI ", 8)) return "AVI video";
  return "RIFF file";
}

// An EBML header names its document type early: "webm" or "matroska".
std::string_view ebml_kind(Bytes head) {
  const std::string_view webm = "webm";
  const Bytes first = head.first(std::min<std::size_t>(head.size(), 64));
  const auto found = std::search(first.begin(), first.end(), webm.begin(), webm.end(),
                                 [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return found != first.end() ? "WebM video" : "Matroska file";
}

// An MPEG audio frame header: 11 sync bits, a known version and layer, and a
// bitrate index that is not the reserved 15.
bool is_mpeg_audio_frame(Bytes head) {
  if (head.size() < 3 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
  const int version = head[1] >> 3 & 3;
  const int layer = head[1] >> 1 & 3;
  return version != 1 && layer != 0 && (head[2] >> 4) != 15;
}

// A transport stream: a sync byte 0x47 every 188 bytes; with fewer than two
// packets in the head, the one sync byte does not say enough.
bool is_transport_stream(Bytes head) {
  constexpr std::size_t PACKET = 188;
  if (head.size() <= PACKET) return false;
  for (std::size_t at = 0; at < head.size(); at += PACKET) {
    if (head[at] != 0x47) return false;
  }
  return true;
}

bool is_plain_text(Bytes head, bool whole) {
  if (head.empty()) return false;
  std::size_t i = 0;
  while (i < head.size()) {
    const Utf8Step step = utf8_step(head, i);
    if (!step.valid) {
      // A character the head cuts in two is not a fault of the file.
      return !whole && i + 4 > head.size() && i + step.length == head.size();
    }
    const char32_t cp = step.cp;
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\f' && cp != '\r') || cp == 0x7F) {
      return false;
    }
    i += step.length;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> other_format(Bytes head, bool whole) {
  static constexpr std::array<std::uint8_t, 8> PNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (head.size() >= PNG.size() && std::equal(PNG.begin(), PNG.end(), head.begin())) {
    return "PNG image";
  }
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "JPEG image";
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return "GIF image";
  if (starts_with(head, "RIFF") && head.size() >= 12) return riff_kind(head);
  if (head.size() >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3) {
    return ebml_kind(head);
  }
  if (starts_with(head, "OggS")) return "Ogg file";
  if (starts_with(head, "fLaC")) return "FLAC audio";
  if (starts_with(head, "ID3") || is_mpeg_audio_frame(head)) return "MP3 audio";
  if (starts_with(head, "%PDF-")) return "PDF document";
  if (starts_with(head, "PK\x03\x04") || starts_with(head, "PK\x05\x06")) return "ZIP archive";
  if (is_transport_stream(head)) return "MPEG transport stream";
  if (is_plain_text(head, whole)) return "plain text";
  return std::nullopt;
}

}  // namespace boxwalk

// id3.cpp: ID3v2 tags in an `ID32` box.
#include "decoders/id3.h"

#include <array>
#include <string>
#include <vector>

#include "decoders/value_forms.h"
#include "text/text.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// A 28-bit size in four bytes of 7 bits each (the tag's size, v2.4 frames').
std::uint32_t synchsafe(std::uint32_t value) {
  // Keeps the low 7 bits of each byte and packs them together, so the bytes 00 00 02 01 give 0x100
  // | 0x01 = 257.
  return (value & 0x7Fu) | (value >> 8 & 0x7Fu) << 7 | (value >> 16 & 0x7Fu) << 14 |
         (value >> 24 & 0x7Fu) << 21;
}

// Text in the frame's encoding: 0 Latin-1, 1 UTF-16 with a byte order mark,
// 2 UTF-16 big-endian, 3 UTF-8.
std::string encoded_text(Bytes bytes, std::uint8_t encoding) {
  // The two UTF-16 encodings gather 16-bit units; an odd last byte is left out by the loop's
  // bound.
  if (encoding == 1 || encoding == 2) {
    bool little = false;
    std::size_t at = 0;
    // Only encoding 1 looks for a byte order mark. FF FE selects little-endian and FE FF keeps
    // big-endian, and either mark is skipped; without one the text is read big-endian.
    if (encoding == 1 && bytes.size() >= 2) {
      little = bytes[0] == 0xFF && bytes[1] == 0xFE;
      if (little || (bytes[0] == 0xFE && bytes[1] == 0xFF)) at = 2;
    }
    std::vector<std::uint16_t> units;
    for (; at + 1 < bytes.size(); at += 2) {
      units.push_back(little ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)
                             : static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]));
    }
    while (!units.empty() && units.back() == 0) units.pop_back();
    // Zero units at the end have just been dropped, so a terminator never reaches the decoded
    // text.
    return decode_utf16(units);
  }
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  // Trailing NULs were stripped just above. Encoding 3 is decoded as UTF-8, and any other
  // single-byte encoding as Latin-1 below.
  if (encoding == 3) return decode_utf8_lossy(bytes);
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      // Latin-1 maps each byte to the code point of the same value, so a byte of 0x80 or more
      // becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | b >> 6));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

// The text up to its terminator (one NUL, two in UTF-16), the reader left after it.
std::string terminated_text(ByteReader& r, std::uint8_t encoding) {
  // UTF-16 text ends at two zero bytes on an even offset, and other text at one zero byte. The
  // scan runs on a copy, so the real reader moves only by the skip below.
  const bool wide = encoding == 1 || encoding == 2;
  ByteReader ahead = r;
  const Bytes rest = ahead.rest();
  std::size_t end = 0;
  const std::size_t step = wide ? 2 : 1;
  while (end + step <= rest.size() && !(rest[end] == 0 && (!wide || rest[end + 1] == 0))) end += step;
  const Bytes text = bytes_at(rest, 0, std::min(end, rest.size()));
  // The terminator is consumed with the text. With none, end reaches the end of the rest (one
  // short of it for odd UTF-16), and everything left is consumed. For Latin-1 "ab\0c", end is 2
  // and the reader skips 3 bytes.
  r.skip(std::min(end + step, rest.size()));
  return encoded_text(text, encoding);
}

std::string_view picture_type_name(std::uint8_t type) {
  static constexpr std::array<std::string_view, 21> NAMES = {
      "other", "file_icon", "other_icon", "front_cover", "back_cover", "leaflet", "media",
      "lead_artist", "artist", "conductor", "band", "composer", "lyricist", "recording_location",
      "during_recording", "during_performance", "screen_capture", "bright_fish", "illustration",
      "band_logo", "publisher_logo"};
  // The index is the stored picture-type byte; 21 and above give "unknown".
  return type < NAMES.size() ? NAMES[type] : std::string_view("unknown");
}

// The fields of one frame's body.
std::vector<Field> frame_fields(std::string_view id, Bytes body) {
  std::vector<Field> f{Field::of_text("frame", std::string(id))};
  ByteReader r(body);
  // Every frame body is read as starting with an encoding byte, even kinds that are not text. A
  // body without one, or with an encoding above 3, is reported only by its size.
  const std::uint8_t encoding = r.u8();
  if (r.ran_out() || encoding > 3) {
    f.push_back(Field::of_number("size", body.size()));
    return f;
  }
  if (id == "TXXX") {
    f.push_back(Field::of_text("description", terminated_text(r, encoding)));
    f.push_back(Field::of_text("text", encoded_text(r.rest(), encoding)));
  } else if (id.starts_with("T")) {
    f.push_back(Field::of_text("text", encoded_text(r.rest(), encoding)));
  } else if (id == "COMM" || id == "USLT") {
    // COMM and USLT hold a three-byte language before the description; a body too short for it
    // gives just frame and size.
    const Bytes lang = r.bytes(3);
    if (r.ran_out()) return {Field::of_text("frame", std::string(id)), Field::of_number("size", body.size())};
    f.push_back(Field::of_name("lang", decode_utf8_lossy(lang)));
    f.push_back(Field::of_text("description", terminated_text(r, encoding)));
    f.push_back(Field::of_text("text", encoded_text(r.rest(), encoding)));
  } else if (id == "APIC") {
    // The MIME type is always read as Latin-1, whatever the frame's encoding. The picture type
    // byte and the description follow it; if the body runs out, only frame and size are given.
    const std::string mime = terminated_text(r, 0);
    const std::uint8_t type = r.u8();
    const std::string description = terminated_text(r, encoding);
    if (r.ran_out()) return {Field::of_text("frame", std::string(id)), Field::of_number("size", body.size())};
    f.push_back(Field::of_text("mime", mime));
    f.push_back(Field::of_number("picture_type", type));
    f.push_back(Field::of_word("picture", std::string(picture_type_name(type))));
    f.push_back(Field::of_text("description", description));
    // The picture data is not decoded; only its byte count is given.
    f.push_back(Field::of_number("picture_size", r.left()));
  } else {
    f.push_back(Field::of_number("size", body.size()));
  }
  return f;
}

}  // namespace

std::optional<DecodedBox> decode_id3_box(Bytes p) {
  ByteReader r(p);
  r.skip(4);  // version and flags
  // A 16-bit language precedes the ID3v2 header: "ID3", major and revision bytes, flags and a
  // synchsafe size.
  const std::uint16_t language = r.u16();
  const Bytes magic = r.bytes(3);
  const std::uint8_t major = r.u8();
  const std::uint8_t revision = r.u8();
  const std::uint8_t flags = r.u8();
  const std::uint32_t size = synchsafe(r.u32());
  // ran_out is tested first, so magic is indexed only when all three bytes were read.
  if (r.ran_out() || magic[0] != 'I' || magic[1] != 'D' || magic[2] != '3') return std::nullopt;
  DecodedBox out;
  // Only the low 15 bits of the language field are passed on.
  out.fields.push_back(language_field(language & 0x7FFFu));
  out.fields.push_back(Field::of_word("tag_version", "2." + std::to_string(major) + "." + std::to_string(revision)));
  // The frames lie in the tag's size, after any extended header.
  ByteReader frames(bytes_at(p, r.position(), std::min<std::uint64_t>(size, r.left())));
  // Flag 0x40 marks an extended header. For major 4 and up the frames start at its synchsafe size;
  // otherwise they start 4 bytes past its plain size.
  if ((flags & 0x40u) != 0) {
    const std::uint32_t extended = frames.u32();
    frames.seek(major >= 4 ? synchsafe(extended) : std::uint64_t{extended} + 4);
  }
  // Version 2.2 frames have a 3-byte ID and a 3-byte size, a 6-byte header. Later versions add a
  // 4-byte ID, a 4-byte size and 2 flag bytes, 10 bytes in all. The loop runs only while a whole
  // header remains.
  const bool short_ids = major == 2;
  while (!frames.ran_out() && frames.left() >= (short_ids ? 6u : 10u)) {
    const std::uint64_t at = frames.position();
    const Bytes id_bytes = frames.bytes(short_ids ? 3 : 4);
    // A zero first ID byte starts padding, which ends the frames.
    if (id_bytes[0] == 0) break;  // padding
    std::uint32_t frame_size = short_ids ? frames.u24() : frames.u32();
    // Frame sizes are synchsafe only from version 2.4 on.
    if (major >= 4) frame_size = synchsafe(frame_size);
    if (!short_ids) frames.skip(2);  // flags
    const std::string id = decode_utf8_lossy(id_bytes);
    const Bytes body = frames.bytes(frame_size);
    DecodedEntry entry;
    // at counts from the start of the frames, which begin at r.position() in the payload, so the
    // sum is the frame's offset in the payload.
    entry.offset = r.position() + at;
    // A frame whose size reaches past the tag gets a problem entry and ends the list.
    if (frames.ran_out()) {
      entry.fields = {Field::of_text("frame", id), Field::of_text("problem", "frame reaches past the tag")};
      out.entries.push_back(std::move(entry));
      break;
    }
    entry.fields = frame_fields(id, body);
    out.entries.push_back(std::move(entry));
  }
  // The count includes the cut frame's entry.
  out.fields.push_back(Field::of_number("frames", out.entries.size()));
  return out;
}

}  // namespace boxwalk

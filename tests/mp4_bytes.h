// mp4_bytes.h: builds MP4 byte strings for tests, field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace boxwalk::test {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec u16be(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline ByteVec u32be(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline ByteVec u64be(std::uint64_t v) {
  ByteVec out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  return out;
}

// The bytes of a text, without a terminator.
inline ByteVec str(std::string_view text) { return ByteVec(text.begin(), text.end()); }

inline ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline ByteVec repeat(std::uint8_t byte, std::size_t count) { return ByteVec(count, byte); }

// A four-byte type; "\xA9nam" style escapes work.
inline ByteVec fourcc(std::string_view type) { return str(type.substr(0, 4)); }

// A box whose size field is whatever the caller says, right or wrong.
inline ByteVec box_with_size(std::uint32_t size_field, std::string_view type,
                             const ByteVec& payload) {
  return cat({u32be(size_field), fourcc(type), payload});
}

// A box with the correct 32-bit size field.
inline ByteVec box(std::string_view type, const ByteVec& payload) {
  return box_with_size(static_cast<std::uint32_t>(8 + payload.size()), type, payload);
}

// A box with size field 1 and the given 64-bit size.
inline ByteVec wide_box_with_size(std::uint64_t size, std::string_view type,
                                  const ByteVec& payload) {
  return cat({u32be(1), fourcc(type), u64be(size), payload});
}

inline ByteVec wide_box(std::string_view type, const ByteVec& payload) {
  return wide_box_with_size(16 + payload.size(), type, payload);
}

// meta: version and flags, then children.
inline ByteVec meta(const ByteVec& children) { return box("meta", cat({u32be(0), children})); }

// data: type indicator, locale, value.
inline ByteVec data(std::uint32_t type_indicator, const ByteVec& value) {
  return box("data", cat({u32be(type_indicator), u32be(0), value}));
}

// mean / name: version and flags, then text.
inline ByteVec mean(std::string_view text) { return box("mean", cat({u32be(0), str(text)})); }
inline ByteVec name(std::string_view text) { return box("name", cat({u32be(0), str(text)})); }

// One Xtra entry: size, name length, name, count, then one value record
// (value size, big-endian type, data).
inline ByteVec xtra_entry(std::string_view tag, std::uint32_t count, std::uint16_t type,
                          const ByteVec& value) {
  const ByteVec record = cat({u32be(static_cast<std::uint32_t>(6 + value.size())), u16be(type), value});
  const ByteVec body = cat({u32be(static_cast<std::uint32_t>(tag.size())), str(tag), u32be(count), record});
  return cat({u32be(static_cast<std::uint32_t>(4 + body.size())), body});
}

// UTF-16LE units of an ASCII text.
inline ByteVec utf16le(std::string_view ascii) {
  ByteVec out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

}  // namespace boxwalk::test

// value_forms.h: the forms decoded values take, shared by the decoders: dates,
// languages, fixed-point numbers, UUIDs and the texts of old Macintosh files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// "YYYY-MM-DDThh:mm:ssZ" for a count of seconds since 1970-01-01 UTC, with
// ".fffffff" (seven digits, 100 ns units) before the Z when `ticks` is not 0.
std::string iso_time_utc(std::int64_t seconds_since_1970, std::uint32_t ticks = 0);

// The same for the seconds since 1904-01-01 UTC of a movie, track or media header.
std::string time_since_1904(std::uint64_t seconds);

// `count` units of a timescale of `per_second` (not 0) in seconds, rounded to
// the millisecond: (1001, 1000) -> "1.001", (90000, 90000) -> "1.000".
std::string seconds_text(std::uint64_t count, std::uint32_t per_second);

// The same for a Windows FILETIME: 100 ns units since 1601-01-01 UTC.
std::string filetime_text(std::uint64_t filetime);

// A signed 16.16 fixed-point number in decimal, exactly: "2.5", "-0.25", "48".
std::string fixed_16_16_text(std::int32_t value);

// 16 bytes as a UUID in canonical form: "be7acfcb-97a9-42e8-9c71-999491e3afac".
// `mixed_endian` reads the first three groups little-endian, as a GUID stores them.
std::string uuid_text(Bytes bytes, bool mixed_endian = false);

// A 16-bit language code as its field: a packed ISO 639-2 code (>= 0x400)
// as its three letters ("eng"), 0x7FFF as "unspecified", a Macintosh language
// code (< 0x400) as "mac:N". A packed code whose letters are not all a to z
// is shown as "0x" and four hex digits.
Field language_field(std::uint16_t code);

// The same where only packed codes are defined (3GPP asset boxes): a code
// below 0x400 is shown as "0x" and four hex digits, not as a Macintosh code.
Field packed_language_field(std::uint16_t code);

// Bytes of Mac OS Roman text as UTF-8 (Unicode's mapping, 0xDB the euro sign).
std::string mac_roman_text(Bytes bytes);

// The shortest decimal form that reads back as the same float or double.
std::string float_text(float value);
std::string double_text(double value);

// The big-endian unsigned integer of bytes[pos, pos + 2), or nothing.
std::optional<std::uint16_t> read_u16_be(Bytes bytes, std::uint64_t pos);

// The bytes of `run` up to its first NUL, and whether a NUL was found.
struct CString {
  Bytes text;
  bool terminated = false;
};
CString c_string(Bytes bytes);

// One value that covers the whole payload of `length` bytes, of which
// `payload` holds those the decoder read.
std::vector<DecodedValue> whole(const ByteRun& payload, std::uint64_t length,
                                std::vector<Field> fields);

}  // namespace boxwalk

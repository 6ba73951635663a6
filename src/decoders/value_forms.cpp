// value_forms.cpp: the forms decoded values take, shared by the decoders.
#include "decoders/value_forms.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/text.h"

namespace boxwalk {

namespace {

// Days since 1970-01-01 as a civil date (proleptic Gregorian), for any day a
// 64-bit count of seconds can reach.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t TICKS_1601_TO_1970 = 116444736000000000ULL;

// The 128 characters of Mac OS Roman from 0x80 on (Unicode's ROMAN.TXT).
constexpr std::array<char16_t, 128> MAC_ROMAN_HIGH = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// The shortest decimal that reads back as `value`, written as a script's
// number prints: plain from 1e-6 up to below 1e21 ("30", "0.000001",
// "100000000000000000000"), else one digit, a point and the rest, then "e",
// a sign and the exponent ("1e-7", "1.5e+300"). The digits come from snprintf
// rather than std::to_chars so that every platform prints the same text: the
// C++ library of the browser build has no floating-point to_chars.
template <class T>
std::string shortest(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A whole number every neighbour of which is whole too (below 2^53, or 2^24
  // for a float) is its own shortest form: a matrix's 0 and 1, a rate, a size
  // are written without the search, which costs up to 17 snprintf.
  constexpr double exact = sizeof(T) == sizeof(float) ? 16777216.0 : 9007199254740992.0;
  if (const double whole = static_cast<double>(value); std::trunc(whole) == whole && std::fabs(whole) < exact) {
    const auto n = static_cast<std::int64_t>(whole);
    if (n == 0) return std::signbit(whole) ? "-0" : "0";
    return std::to_string(n);
  }
  char text[64] = {};
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, static_cast<double>(value));
    if (static_cast<T>(std::strtod(text, nullptr)) == value) break;
  }
  // text is "[-]d[.ddd]e[+-]xx": the significant digits and the exponent of the first.
  const std::string_view form = text;
  const std::size_t e = form.find('e');
  const bool negative = form.front() == '-';
  std::string digits;
  for (const char c : form.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const long exponent = std::strtol(text + e + 1, nullptr, 10);
  const auto count = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
  if (digits == "0") return out + "0";
  if (exponent >= 21 || exponent < -6) {
    out += digits.substr(0, 1);
    if (count > 1) out.append(".").append(digits.substr(1));
    return out + (exponent < 0 ? "e-" : "e+") + std::to_string(exponent < 0 ? -exponent : exponent);
  }
  if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  if (exponent + 1 >= count) return out + digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
  return out + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
         digits.substr(static_cast<std::size_t>(exponent + 1));
}

// The ISO form of a day since 1970-01-01, a second of that day and 100 ns units.
std::string iso_time_of_day(std::int64_t days, std::int64_t of_day, std::uint32_t ticks) {
  const CivilDate date = civil_from_days(days);
  char text[96];
  std::string out;
  if (date.year >= 0 && date.year <= 9999) {
    // The usual case, without snprintf: a listing writes a date for every header.
    out = "0000-00-00T00:00:00";
    const auto put = [&out](std::size_t at, std::int64_t value, int width) {
      for (int i = width - 1; i >= 0; --i, value /= 10) {
        out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      }
    };
    put(0, date.year, 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    put(11, of_day / 3600, 2);
    put(14, of_day / 60 % 60, 2);
    put(17, of_day % 60, 2);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                  static_cast<int>(of_day % 60));
    out = text;
  }
  if (ticks != 0) {
    std::snprintf(text, sizeof text, ".%07u", ticks);
    out += text;
  }
  return out + "Z";
}

}  // namespace

std::string iso_time_utc(std::int64_t seconds, std::uint32_t ticks) {
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  return iso_time_of_day(days, seconds - days * 86400, ticks);
}

std::string time_since_1904(std::uint64_t seconds) {
  // Counted in days, since the seconds of the latest dates do not fit in 64 bits
  // signed once moved to 1970. 1904-01-01 is day -24107.
  const auto days = static_cast<std::int64_t>(seconds / 86400) - 24107;
  return iso_time_of_day(days, static_cast<std::int64_t>(seconds % 86400), 0);
}

std::string filetime_text(std::uint64_t filetime) {
  const auto ticks = static_cast<std::uint32_t>(filetime % 10000000);
  const std::int64_t seconds =
      static_cast<std::int64_t>(filetime / 10000000) -
      static_cast<std::int64_t>(TICKS_1601_TO_1970 / 10000000);
  return iso_time_utc(seconds, ticks);
}

std::string seconds_text(std::uint64_t count, std::uint32_t per_second) {
  // Whole seconds and the rest apart, so no product can overflow.
  std::uint64_t whole = count / per_second;
  std::uint64_t millis = (count % per_second * 1000 + per_second / 2) / per_second;
  if (millis == 1000) {
    ++whole;
    millis = 0;
  }
  std::string frac = std::to_string(millis);
  return std::to_string(whole) + "." + std::string(3 - frac.size(), '0') + frac;
}

std::string fixed_16_16_text(std::int32_t value) {
  const std::int64_t whole = value;
  const std::uint64_t magnitude = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
  std::string out = (whole < 0 ? "-" : "") + std::to_string(magnitude >> 16);
  std::uint64_t fraction = (magnitude & 0xFFFF) * 152587890625ULL;  // 5^16: /2^16 as /10^16
  if (fraction != 0) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llu", static_cast<unsigned long long>(fraction));
    std::string tail = digits;
    while (tail.back() == '0') tail.pop_back();
    out += "." + tail;
  }
  return out;
}

std::string uuid_text(Bytes bytes, bool mixed_endian) {
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < 16 && i < bytes.size(); ++i) b[i] = bytes[i];
  if (mixed_endian) {
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
  }
  std::string out;
  const Bytes all(b.data(), b.size());
  append_hex(out, all.subspan(0, 4), "");
  out += '-';
  append_hex(out, all.subspan(4, 2), "");
  out += '-';
  append_hex(out, all.subspan(6, 2), "");
  out += '-';
  append_hex(out, all.subspan(8, 2), "");
  out += '-';
  append_hex(out, all.subspan(10, 6), "");
  return out;
}

namespace {

// A packed ISO 639-2 code as its three letters, else "0x" and four hex digits.
Field packed_letters(std::uint16_t code) {
  std::string letters;
  for (const int shift : {10, 5, 0}) {
    const char letter = static_cast<char>(((code >> shift) & 0x1F) + 0x60);
    if (letter < 'a' || letter > 'z') {
      std::string hex = "0x";
      const std::uint8_t raw[] = {static_cast<std::uint8_t>(code >> 8),
                                  static_cast<std::uint8_t>(code)};
      append_hex(hex, raw, "");
      return Field::of_word("lang", hex);
    }
    letters.push_back(letter);
  }
  return Field::of_word("lang", letters);
}

}  // namespace

Field language_field(std::uint16_t code) {
  if (code == 0x7FFF) return Field::of_word("lang", "unspecified");
  if (code < 0x400) return Field::of_word("lang", "mac:" + std::to_string(code));
  return packed_letters(code);
}

Field packed_language_field(std::uint16_t code) {
  if (code == 0x7FFF) return Field::of_word("lang", "unspecified");
  return packed_letters(code);
}

std::string mac_roman_text(Bytes bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) append_utf8(out, b < 0x80 ? b : MAC_ROMAN_HIGH[b - 0x80]);
  return out;
}

std::string float_text(float value) { return shortest(value); }
std::string double_text(double value) { return shortest(value); }

std::optional<std::uint16_t> read_u16_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(byte_at(bytes, pos) << 8 | byte_at(bytes, pos + 1));
}

CString c_string(Bytes bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) return {bytes.first(i), true};
  }
  return {bytes, false};
}

std::vector<DecodedValue> whole(const ByteRun& payload, std::uint64_t length,
                                std::vector<Field> fields) {
  return {DecodedValue{std::nullopt, payload.offset, length, payload.bytes, std::move(fields)}};
}

}  // namespace boxwalk

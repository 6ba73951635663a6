// names.cpp: names for coded values.
#include "decoders/names.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <string>

#include "decoders/value_forms.h"

namespace boxwalk {

namespace {

struct Named {
  std::string_view code;
  std::string_view name;
};
constexpr std::array<Named, 16> HANDLERS = {{{"vide", "video"},      {"soun", "sound"},
                                             {"hint", "hint"},       {"meta", "timed metadata"},
                                             {"text", "text"},       {"sbtl", "subtitle"},
                                             {"subt", "subtitle"},   {"clcp", "closed captions"},
                                             {"tmcd", "timecode"},   {"mdir", "item list"},
                                             {"pict", "picture"},    {"auxv", "auxiliary video"},
                                             {"odsm", "object descriptors"},
                                             {"sdsm", "scene description"},
                                             {"alis", "alias data"}, {"url ", "URL data"}}};

std::optional<std::string_view> stik_name(std::int64_t value) {
  switch (value) {
    case 0: return "Movie (old)";
    case 1: return "Normal";
    case 2: return "Audiobook";
    case 5: return "Whacked Bookmark";
    case 6: return "Music Video";
    case 9: return "Movie";
    case 10: return "TV Show";
    case 11: return "Booklet";
    case 14: return "Ringtone";
    case 21: return "Podcast";
    case 23: return "iTunes U";
    default: return std::nullopt;
  }
}

// A decimal without the zeros that pad its whole part: "012.5" -> "12.5".
std::string unpadded(std::string_view number) {
  while (number.size() > 1 && number[0] == '0' && number[1] != '.') number.remove_prefix(1);
  return std::string(number);
}

// One signed coordinate of `int_digits` whole degrees (2 for latitude, 3 for
// longitude), with 2 more digits of minutes and 2 of seconds when the
// whole part is longer: its decimal degrees as text, and the rest of the text.
std::optional<std::string> coordinate(std::string_view& text, std::size_t int_digits) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const bool negative = text[0] == '-';
  std::size_t end = 1;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
  const std::string_view number = text.substr(1, end - 1);
  text.remove_prefix(end);
  const std::size_t point = number.find('.');
  const std::size_t whole = point == std::string_view::npos ? number.size() : point;
  if (number.find('.', whole + 1) != std::string_view::npos) return std::nullopt;
  if (whole == int_digits) {
    // Degrees already: the text itself, exactly.
    return (negative ? "-" : "") + unpadded(number);
  }
  if (whole != int_digits + 2 && whole != int_digits + 4) return std::nullopt;
  double value = 0;
  const std::string digits(number);
  // Digits and at most one point, checked above; strtod reads them in the "C"
  // locale the program runs in (the browser build's library has no
  // floating-point from_chars).
  const double parsed = std::strtod(digits.c_str(), nullptr);
  // DDMM.M or DDMMSS.S: split the whole part by powers of 100.
  if (whole == int_digits + 2) {
    const double degrees = std::floor(parsed / 100);
    value = degrees + (parsed - degrees * 100) / 60;
  } else {
    const double degrees = std::floor(parsed / 10000);
    const double minutes = std::floor((parsed - degrees * 10000) / 100);
    value = degrees + minutes / 60 + (parsed - degrees * 10000 - minutes * 100) / 3600;
  }
  return double_text(negative ? -value : value);
}

}  // namespace

std::optional<std::string_view> handler_kind(std::string_view handler) {
  for (const Named& n : HANDLERS) {
    if (n.code == handler) return n.name;
  }
  return std::nullopt;
}

std::optional<Field> item_value_name(std::string_view item, std::int64_t value) {
  if (item == "stik") {
    if (const auto name = stik_name(value)) return Field::of_text("kind", std::string(*name));
  } else if (item == "rtng") {
    if (value == 0) return Field::of_text("rating", "none");
    if (value == 1 || value == 4) return Field::of_text("rating", "explicit");
    if (value == 2) return Field::of_text("rating", "clean");
  } else if (item == "hdvd") {
    static constexpr std::array<std::string_view, 4> DEFINITIONS = {"SD", "720p", "1080p", "4K"};
    if (value >= 0 && value < 4) {
      return Field::of_text("definition", std::string(DEFINITIONS[static_cast<std::size_t>(value)]));
    }
  } else if (item == "cpil" || item == "pgap" || item == "pcst") {
    if (value == 0 || value == 1) {
      const std::string_view name = item == "cpil" ? "compilation" : item == "pgap" ? "gapless" : "podcast";
      return Field::of_boolean(name, value == 1);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<Field>> iso6709_fields(std::string_view text) {
  const auto latitude = coordinate(text, 2);
  if (!latitude) return std::nullopt;
  const auto longitude = coordinate(text, 3);
  if (!longitude) return std::nullopt;
  std::vector<Field> fields{Field::of_word("latitude", *latitude),
                            Field::of_word("longitude", *longitude)};
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    // Altitude in metres: any number of digits.
    std::size_t end = 1;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    if (end == 1) return std::nullopt;
    const std::string altitude = (text[0] == '-' ? "-" : "") + unpadded(text.substr(1, end - 1));
    fields.push_back(Field::of_word("altitude", altitude));
    text.remove_prefix(end);
  }
  // A CRS suffix ("CRSWGS_84") may follow; the point ends with "/".
  if (!text.empty() && text[0] != '/' && text.substr(0, 3) != "CRS") return std::nullopt;
  return fields;
}

bool is_location_item(std::string_view item) {
  return item == "@xyz" || item == "com.apple.quicktime.location.ISO6709";
}

}  // namespace boxwalk

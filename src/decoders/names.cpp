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
// Lookup is an exact four-character match: "url " needs its trailing blank. "sbtl" and "subt" both
// give "subtitle".
constexpr std::array<Named, 16> HANDLERS = {{{"vide", "video"},      {"soun", "sound"},
                                             {"hint", "hint"},       {"meta", "timed metadata"},
                                             {"text", "text"},       {"sbtl", "subtitle"},
                                             {"subt", "subtitle"},   {"clcp", "closed captions"},
                                             {"tmcd", "timecode"},   {"mdir", "item list"},
                                             {"pict", "picture"},    {"auxv", "auxiliary video"},
                                             {"odsm", "object descriptors"},
                                             {"sdsm", "scene description"},
                                             {"alis", "alias data"}, {"url ", "URL data"}}};

// Values missing from the switch (3, 4, 7 and others) give nullopt, so item_value_name adds no
// field for them.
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
  // By here at most one leading zero is left, and only when it is the last digit or comes before
  // the point: "000" gives "0", and "00.25" gives "0.25".
  return std::string(number);
}

// One signed coordinate of `int_digits` whole degrees (2 for latitude, 3 for
// longitude), with 2 more digits of minutes and 2 of seconds when the
// whole part is longer: its decimal degrees as text, and the rest of the text.
std::optional<std::string> coordinate(std::string_view& text, std::size_t int_digits) {
  // `text` is taken by reference: each call consumes its own sign and number, so the caller's next
  // call starts at the next coordinate.
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const bool negative = text[0] == '-';
  std::size_t end = 1;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
  const std::string_view number = text.substr(1, end - 1);
  text.remove_prefix(end);
  const std::size_t point = number.find('.');
  const std::size_t whole = point == std::string_view::npos ? number.size() : point;
  // A second point anywhere in the number refuses it. A sign with no digits gives a whole part of
  // 0, which matches none of the accepted lengths and is refused below.
  if (number.find('.', whole + 1) != std::string_view::npos) return std::nullopt;
  // Example: latitude "+12.5" has 2 whole digits and is returned as "12.5" unchanged, with no
  // floating-point rounding.
  if (whole == int_digits) {
    // Degrees already: the text itself, exactly.
    return (negative ? "-" : "") + unpadded(number);
  }
  // Only degrees, DDMM or DDMMSS whole parts are accepted (2, 4 or 6 digits for latitude; 3, 5 or
  // 7 for longitude). Anything else refuses the point.
  if (whole != int_digits + 2 && whole != int_digits + 4) return std::nullopt;
  double value = 0;
  const std::string digits(number);
  // Digits and at most one point, checked above; strtod reads them in the "C"
  // locale the program runs in (the browser build's library has no
  // floating-point from_chars).
  const double parsed = std::strtod(digits.c_str(), nullptr);
  // DDMM.M or DDMMSS.S: split the whole part by powers of 100.
  if (whole == int_digits + 2) {
    // Example: "+1230.5" parses as 1230.5, giving 12 degrees and 30.5 minutes, so 12 + 30.5 / 60 =
    // 12.508333….
    const double degrees = std::floor(parsed / 100);
    value = degrees + (parsed - degrees * 100) / 60;
  } else {
    // Example: "+123045" gives 12 degrees, floor(3045 / 100) = 30 minutes and 45 seconds, so 12 +
    // 0.5 + 0.0125 = 12.5125.
    const double degrees = std::floor(parsed / 10000);
    const double minutes = std::floor((parsed - degrees * 10000) / 100);
    value = degrees + minutes / 60 + (parsed - degrees * 10000 - minutes * 100) / 3600;
  }
  return double_text(negative ? -value : value);
}

}  // namespace

// A linear scan of the 16 entries. An unknown handler gives nullopt, so decode_handler adds no
// kind field.
std::optional<std::string_view> handler_kind(std::string_view handler) {
  for (const Named& n : HANDLERS) {
    if (n.code == handler) return n.name;
  }
  return std::nullopt;
}

// The item code picks the table. An unknown item, or a value its table does not name, gives
// nullopt and no field is added. rtng names both 1 and 4 "explicit".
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

// The latitude and then the longitude are consumed from the same view, each advancing it. Example:
// "+12.5+045.25/" gives latitude "12.5" and longitude "45.25", because the longitude's 3 whole
// digits are taken as degrees and then unpadded.
std::optional<std::vector<Field>> iso6709_fields(std::string_view text) {
  const auto latitude = coordinate(text, 2);
  if (!latitude) return std::nullopt;
  const auto longitude = coordinate(text, 3);
  if (!longitude) return std::nullopt;
  std::vector<Field> fields{Field::of_decimal("latitude", *latitude),
                            Field::of_decimal("longitude", *longitude)};
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    // Altitude in metres: any number of digits.
    std::size_t end = 1;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    // A sign with no digits after it refuses the whole point.
    if (end == 1) return std::nullopt;
    // The altitude is kept as text and only unpadded, never parsed: "+0010.5" gives "10.5".
    const std::string altitude = (text[0] == '-' ? "-" : "") + unpadded(text.substr(1, end - 1));
    fields.push_back(Field::of_decimal("altitude", altitude));
    text.remove_prefix(end);
  }
  // A CRS suffix ("CRSWGS_84") may follow; the point ends with "/".
  if (!text.empty() && text[0] != '/' && text.substr(0, 3) != "CRS") return std::nullopt;
  return fields;
}

// Only these two exact names match; any other spelling or case gives false.
bool is_location_item(std::string_view item) {
  return item == "@xyz" || item == "com.apple.quicktime.location.ISO6709";
}

namespace {

struct CodeName {
  std::uint64_t code;
  std::string_view name;
};

// The colour code points, named as photo and video tools print them.
constexpr CodeName PRIMARIES[] = {
    {1, "BT.709"}, {2, "Unspecified"}, {4, "BT.470 System M (historical)"},
    {5, "BT.470 System B, G (historical)"}, {6, "BT.601"}, {7, "SMPTE 240"},
    {8, "Generic film (color filters using illuminant C)"}, {9, "BT.2020, BT.2100"},
    {10, "SMPTE 428 (CIE 1931 XYZ)"}, {11, "SMPTE RP 431-2"}, {12, "SMPTE EG 432-1"},
    {22, "EBU Tech. 3213-E"}};
// Codes missing from a table, such as 3, have no name. TRANSFERS and PRIMARIES have no entry for
// 0, while MATRICES names 0.
constexpr CodeName TRANSFERS[] = {
    {1, "BT.709"}, {2, "Unspecified"}, {4, "BT.470 System M (historical)"},
    {5, "BT.470 System B, G (historical)"}, {6, "BT.601"}, {7, "SMPTE 240 M"},
    {8, "Linear"}, {9, "Logarithmic (100 : 1 range)"},
    {10, "Logarithmic (100 * Sqrt(10) : 1 range)"}, {11, "IEC 61966-2-4"}, {12, "BT.1361"},
    {13, "sRGB or sYCC"}, {14, "BT.2020 10-bit systems"}, {15, "BT.2020 12-bit systems"},
    {16, "SMPTE ST 2084, ITU BT.2100 PQ"}, {17, "SMPTE ST 428"},
    {18, "BT.2100 HLG, ARIB STD-B67"}};
constexpr CodeName MATRICES[] = {
    {0, "Identity matrix"}, {1, "BT.709"}, {2, "Unspecified"}, {4, "US FCC 73.628"},
    {5, "BT.470 System B, G (historical)"}, {6, "BT.601"}, {7, "SMPTE 240 M"}, {8, "YCgCo"},
    {9, "BT.2020 non-constant luminance, BT.2100 YCbCr"}, {10, "BT.2020 constant luminance"},
    {11, "SMPTE ST 2085 YDzDx"}, {12, "Chromaticity-derived non-constant luminance"},
    {13, "Chromaticity-derived constant luminance"}, {14, "BT.2100 ICtCp"}};

// N is deduced from the array, so each table is scanned whole; the first entry with the code wins,
// and nullopt means none matched.
template <std::size_t N>
std::optional<std::string_view> find_code(const CodeName (&table)[N], std::uint64_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return std::nullopt;
}

// "3" for (3, 0), "3.1" for (3, 1).
std::string major_minor(std::uint64_t major, std::uint64_t minor) {
  return std::to_string(major) + (minor == 0 ? "" : "." + std::to_string(minor));
}

}  // namespace

std::optional<std::string_view> colour_primaries_name(std::uint64_t code) { return find_code(PRIMARIES, code); }
std::optional<std::string_view> transfer_characteristics_name(std::uint64_t code) {
  return find_code(TRANSFERS, code);
}
std::optional<std::string_view> matrix_coefficients_name(std::uint64_t code) { return find_code(MATRICES, code); }

// Level 9 always gives "1b". Level 11 gives "1b" only in profiles 66, 77 and 88 with bit 0x10 of
// the compatibility byte set; otherwise 11 is "1.1".
std::optional<std::string> avc_level_name(std::uint8_t level, std::uint8_t profile,
                                          std::uint8_t compatibility) {
  // Level 1b: its own code, or 1.1's with constraint_set3 in the profiles
  // that were defined before it had one.
  const bool early = profile == 66 || profile == 77 || profile == 88;
  if (level == 9 || (level == 11 && early && (compatibility & 0x10u) != 0)) return "1b";
  static constexpr std::uint8_t LEVELS[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40,
                                            41, 42, 50, 51, 52, 60, 61, 62};
  for (const std::uint8_t known : LEVELS) {
    // Example: 31 gives "3.1" and 40 gives "4". Codes not in LEVELS give nullopt.
    if (known == level) return major_minor(level / 10u, level % 10u);
  }
  return std::nullopt;
}

std::optional<std::string> hevc_level_name(std::uint64_t level) {
  // general_level_idc is 30 times the level.
  static constexpr std::uint64_t LEVELS[] = {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186};
  for (const std::uint64_t known : LEVELS) {
    // Example: 93 gives 93 / 30 = 3 and 93 % 30 / 3 = 1, so "3.1". 120 gives "4", and 156 gives
    // "5.2".
    if (known == level) return major_minor(level / 30, level % 30 / 3);
  }
  return std::nullopt;
}

std::optional<std::string> av1_level_name(std::uint64_t level) {
  // seq_level_idx: two bits of minor level, the rest the major level less 2;
  // 24 to 30 are reserved and 31 means no level constraint.
  if (level > 23) return std::nullopt;
  // Example: 9 gives 2 + 9 / 4 = 4 and 9 % 4 = 1, so "4.1". Unlike the other levels, a minor of 0
  // is kept: 0 gives "2.0".
  return std::to_string(2 + level / 4) + "." + std::to_string(level % 4);
}

std::optional<std::string> vp9_level_name(std::uint64_t level) {
  static constexpr std::uint64_t LEVELS[] = {10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 52, 60, 61, 62};
  for (const std::uint64_t known : LEVELS) {
    // Example: 52 gives "5.2" and 10 gives "1".
    if (known == level) return major_minor(level / 10, level % 10);
  }
  return std::nullopt;
}

}  // namespace boxwalk

namespace boxwalk {

namespace {

struct Label {
  std::string_view code;  // four bytes, 0xA9 as "\xA9"; or a whole key name
  std::string_view label;
};

// Keys of an item list (`ilst`) that are not also QuickTime text entries.
constexpr Label ITEM_LABELS[] = {
    {"aART", "Album Artist"},       {"gnre", "Genre"},
    {"trkn", "Track Number"},       {"disk", "Disc Number"},
    {"desc", "Description"},        {"ldes", "Long Description"},
    {"cprt", "Copyright"},          {"covr", "Cover Art"},
    {"tmpo", "BPM"},                {"stik", "Media Kind"},
    {"rtng", "Rating"},             {"cpil", "Compilation"},
    {"pgap", "Gapless Playback"},   {"pcst", "Podcast"},
    {"hdvd", "HD Video"},           {"tvsh", "TV Show"},
    {"tven", "TV Episode ID"},      {"tvsn", "TV Season"},
    {"tves", "TV Episode"},         {"tvnn", "TV Network"},
    {"sonm", "Sort Name"},          {"soar", "Sort Artist"},
    {"soal", "Sort Album"},         {"soaa", "Sort Album Artist"},
    {"soco", "Sort Composer"},      {"sosn", "Sort Show"},
    {"purd", "Purchase Date"},      {"purl", "Podcast URL"},
    {"egid", "Episode Global Unique ID"},
    {"catg", "Category"},           {"keyw", "Keyword"},
    {"apID", "Apple Store Account"}, {"akID", "Apple Store Account Type"},
    {"cnID", "Apple Store Catalog ID"}, {"sfID", "Apple Store Country"},
    {"atID", "Artist ID"},          {"plID", "Playlist ID"},
    {"geID", "Genre ID"},           {"cmID", "Composer ID"},
    {"shwm", "Show Movement"},      {"xid ", "ISRC"},
};

// QuickTime text entries, which item lists use with the same codes.
constexpr Label QUICKTIME_LABELS[] = {
    {"\xA9nam", "Title"},          {"\xA9""ART", "Artist"},
    {"\xA9""alb", "Album"},        {"\xA9""day", "Content Create Date"},
    {"\xA9gen", "Genre"},          {"\xA9""cmt", "Comment"},
    {"\xA9too", "Encoder"},        {"\xA9""enc", "Encoded By"},
    {"\xA9wrt", "Composer"},       {"\xA9grp", "Grouping"},
    {"\xA9lyr", "Lyrics"},         {"\xA9st3", "Subtitle"},
    {"\xA9mvn", "Movement Name"},  {"\xA9mvi", "Movement Number"},
    {"\xA9mvc", "Movement Count"}, {"\xA9wrk", "Work Name"},
    {"\xA9pub", "Publisher"},      {"\xA9xyz", "GPS Coordinates"},
    {"\xA9""cpy", "Copyright"},    {"\xA9""des", "Description"},
    {"\xA9""dir", "Director"},     {"\xA9""fmt", "Format"},
    {"\xA9inf", "Information"},    {"\xA9mak", "Make"},
    {"\xA9mod", "Model"},          {"\xA9swr", "Software Version"},
    {"\xA9req", "Requirements"},   {"\xA9src", "Source Credits"},
    {"\xA9prd", "Producer"},       {"\xA9prf", "Performers"},
    {"\xA9""aut", "Author"},       {"\xA9hst", "Host Computer"},
    {"\xA9""dis", "Disclaimer"},   {"\xA9url", "URL"},
    {"\xA9key", "Keywords"},       {"\xA9""ed1", "Edit Date 1"},
    {"\xA9wrn", "Warning"},        {"\xA9ope", "Original Artist"},
    {"\xA9""con", "Conductor"},    {"\xA9sol", "Soloist"},
    {"\xA9PRD", "Product"},        {"\xA9snm", "Sort Name"},
};

// 3GPP asset boxes of a `udta`, and its chapter list.
constexpr Label ASSET_LABELS[] = {
    {"titl", "Title"},       {"auth", "Author"},     {"perf", "Performer"},
    {"gnre", "Genre"},       {"dscp", "Description"}, {"cprt", "Copyright"},
    {"yrrc", "Year"},        {"loci", "Location Information"},
    {"albm", "Album"},       {"kywd", "Keywords"},   {"rtng", "Rating"},
    {"clsf", "Classification"},
    {"chpl", "Chapter List"},
};

// Keys of a `keys` box, in the reverse-DNS names cameras and phones write.
constexpr Label KEY_LABELS[] = {
    {"com.apple.quicktime.make", "Make"},
    {"com.apple.quicktime.model", "Model"},
    {"com.apple.quicktime.software", "Software"},
    {"com.apple.quicktime.creationdate", "Creation Date"},
    {"com.apple.quicktime.location.ISO6709", "GPS Coordinates"},
    {"com.apple.quicktime.location.name", "Location Name"},
    {"com.apple.quicktime.location.body", "Location Body"},
    {"com.apple.quicktime.location.note", "Location Note"},
    {"com.apple.quicktime.location.role", "Location Role"},
    {"com.apple.quicktime.location.date", "Location Date"},
    {"com.apple.quicktime.location.accuracy.horizontal", "Location Accuracy Horizontal"},
    {"com.apple.quicktime.title", "Title"},
    {"com.apple.quicktime.artist", "Artist"},
    {"com.apple.quicktime.album", "Album"},
    {"com.apple.quicktime.author", "Author"},
    {"com.apple.quicktime.comment", "Comment"},
    {"com.apple.quicktime.description", "Description"},
    {"com.apple.quicktime.copyright", "Copyright"},
    {"com.apple.quicktime.genre", "Genre"},
    {"com.apple.quicktime.keywords", "Keywords"},
    {"com.apple.quicktime.displayname", "Display Name"},
    {"com.apple.quicktime.information", "Information"},
    {"com.apple.quicktime.director", "Director"},
    {"com.apple.quicktime.producer", "Producer"},
    {"com.apple.quicktime.publisher", "Publisher"},
    {"com.apple.quicktime.year", "Year"},
    {"com.apple.quicktime.rating.user", "User Rating"},
    {"com.apple.quicktime.content.identifier", "Content Identifier"},
    {"com.apple.quicktime.live-photo.auto", "Live Photo Auto"},
    {"com.apple.quicktime.camera.lens_model", "Camera Lens Model"},
    {"com.apple.quicktime.camera.focal_length.35mm_equivalent", "Camera Focal Length 35mm Equivalent"},
    // Keys as ffmpeg writes them, without a domain.
    {"title", "Title"}, {"artist", "Artist"}, {"album", "Album"}, {"comment", "Comment"},
    {"description", "Description"}, {"copyright", "Copyright"}, {"genre", "Genre"},
    {"encoder", "Encoder"}, {"creation_time", "Creation Time"},
    {"com.android.version", "Android Version"},
    {"com.android.capture.fps", "Android Capture FPS"},
    {"com.android.manufacturer", "Android Make"},
    {"com.android.model", "Android Model"},
};

// No label in the tables is empty, so the empty view returned here means "not found" to every
// caller.
template <std::size_t N>
std::string_view find_label(const Label (&table)[N], std::string_view code) {
  for (const Label& entry : table) {
    if (entry.code == code) return entry.label;
  }
  return {};
}

// The view points into the FourCC's own bytes, so it lasts only as long as `type`. A table code
// written "\xA9""ART" is split so the hex escape ends after A9, and matches a type whose first
// byte is 0xA9.
std::string_view code_of(const FourCC& type) {
  return {reinterpret_cast<const char*>(type.data()), type.size()};
}

}  // namespace

// The item-list table is searched first, so codes it shares win over the QuickTime table. Example:
// "gnre" gives "Genre" from ITEM_LABELS; "\xA9nam" is found only in the QuickTime table.
std::string_view item_label(const FourCC& type) {
  const std::string_view own = find_label(ITEM_LABELS, code_of(type));
  return own.empty() ? find_label(QUICKTIME_LABELS, code_of(type)) : own;
}

// The asset table is searched first: "titl" gives "Title", and "cprt" gives the asset label. Other
// codes fall back to the QuickTime table, and an empty view means no label.
std::string_view user_data_label(const FourCC& type) {
  const std::string_view asset = find_label(ASSET_LABELS, code_of(type));
  return asset.empty() ? find_label(QUICKTIME_LABELS, code_of(type)) : asset;
}

// Only a whole, case-exact key name matches: "com.apple.quicktime.Make" gets no label.
std::string_view metadata_key_label(std::string_view key) { return find_label(KEY_LABELS, key); }

}  // namespace boxwalk

// exif.cpp: the IFDs of a TIFF-structured Exif block.
#include "decoders/exif.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "text/text.h"
#include "decoders/value_forms.h"

namespace boxwalk {

namespace {

// One entry of a tag-name table: the 16-bit tag number as it appears in an IFD entry, and the name
// shown for it.
struct TagName {
  std::uint16_t tag;
  std::string_view name;
};

// Tags of IFD0 and IFD1 (the thumbnail's IFD shares IFD0's table).
constexpr TagName IMAGE_TAGS[] = {
    {0x0100, "ImageWidth"},       {0x0101, "ImageHeight"},      {0x0103, "Compression"},
    {0x010E, "ImageDescription"}, {0x010F, "Make"},             {0x0110, "Model"},
    {0x0112, "Orientation"},      {0x011A, "XResolution"},      {0x011B, "YResolution"},
    {0x0128, "ResolutionUnit"},   {0x0131, "Software"},         {0x0132, "DateTime"},
    {0x013B, "Artist"},           {0x0201, "ThumbnailOffset"},  {0x0202, "ThumbnailLength"},
    {0x0213, "YCbCrPositioning"}, {0x8298, "Copyright"},        {0x8769, "ExifIFD"},
    {0x8825, "GPSIFD"},
};

// Tags of the Exif IFD, which IFD0's ExifIFD pointer leads to. The entries are not in tag order,
// which does no harm because find_name scans the whole table.
constexpr TagName EXIF_TAGS[] = {
    {0x829A, "ExposureTime"},        {0x829D, "FNumber"},
    {0x8822, "ExposureProgram"},     {0x8827, "ISO"},
    {0x8830, "SensitivityType"},     {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"},    {0x9004, "DateTimeDigitized"},
    {0x9010, "OffsetTime"},          {0x9011, "OffsetTimeOriginal"},
    {0x9012, "OffsetTimeDigitized"}, {0x9101, "ComponentsConfiguration"},
    {0x9201, "ShutterSpeedValue"},   {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"},     {0x9204, "ExposureCompensation"},
    {0x9205, "MaxApertureValue"},    {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode"},        {0x9208, "LightSource"},
    {0x9214, "SubjectArea"},         {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"},  {0x9292, "SubSecTimeDigitized"},
    {0xA20E, "FocalPlaneXResolution"}, {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FocalPlaneResolutionUnit"}, {0xA217, "SensingMethod"},
    {0xA300, "FileSource"},          {0xA301, "SceneType"},
    {0xA401, "CustomRendered"},      {0xA402, "ExposureMode"},
    {0xA403, "WhiteBalance"},        {0xA404, "DigitalZoomRatio"},
    {0xA405, "FocalLengthIn35mmFormat"}, {0xA406, "SceneCaptureType"},
    {0xA408, "Contrast"},            {0xA409, "Saturation"},
    {0xA40A, "Sharpness"},           {0xA420, "ImageUniqueID"},
    {0xA430, "OwnerName"},           {0xA432, "LensInfo"},
    {0xA435, "LensSerialNumber"},
    {0x9209, "Flash"},               {0x920A, "FocalLength"},
    {0x927C, "MakerNote"},           {0x9286, "UserComment"},
    {0xA000, "FlashpixVersion"},     {0xA001, "ColorSpace"},
    {0xA002, "PixelXDimension"},     {0xA003, "PixelYDimension"},
    {0xA005, "InteropIFD"},          {0xA431, "BodySerialNumber"},
    {0xA433, "LensMake"},            {0xA434, "LensModel"},
};

// GPS IFD tags are numbered from 0, and these numbers overlap those of the interoperability table.
// Every lookup must therefore be scoped by the IFD's name.
constexpr TagName GPS_TAGS[] = {
    {0, "GPSVersionID"},         {1, "GPSLatitudeRef"},      {2, "GPSLatitude"},
    {3, "GPSLongitudeRef"},      {4, "GPSLongitude"},        {5, "GPSAltitudeRef"},
    {6, "GPSAltitude"},          {7, "GPSTimeStamp"},        {8, "GPSSatellites"},
    {9, "GPSStatus"},            {10, "GPSMeasureMode"},     {11, "GPSDOP"},
    {12, "GPSSpeedRef"},         {13, "GPSSpeed"},           {14, "GPSTrackRef"},
    {15, "GPSTrack"},            {16, "GPSImgDirectionRef"}, {17, "GPSImgDirection"},
    {18, "GPSMapDatum"},         {19, "GPSDestLatitudeRef"}, {20, "GPSDestLatitude"},
    {21, "GPSDestLongitudeRef"}, {22, "GPSDestLongitude"},   {23, "GPSDestBearingRef"},
    {24, "GPSDestBearing"},      {25, "GPSDestDistanceRef"}, {26, "GPSDestDistance"},
    {27, "GPSProcessingMethod"}, {28, "GPSAreaInformation"}, {29, "GPSDateStamp"},
    {30, "GPSDifferential"},     {31, "GPSHPositioningError"},
};

// Tags of the interoperability IFD, which the Exif IFD's InteropIFD pointer leads to.
constexpr TagName INTEROP_TAGS[] = {{1, "InteropIndex"}, {2, "InteropVersion"}};

// A linear search of one table. It returns the first entry with the tag, or an empty view when no
// entry has it; callers take the empty view as "no name".
template <std::size_t N>
std::string_view find_name(const TagName (&table)[N], std::uint16_t tag) {
  for (const TagName& entry : table) {
    if (entry.tag == tag) return entry.name;
  }
  return {};
}

// Indexed by an entry's TIFF type code. Index 0 is not a type, so callers treat 0 and any code of
// 14 or more as unknown.
constexpr std::array<std::string_view, 14> TYPE_NAMES = {
    "", "BYTE", "ASCII", "SHORT", "LONG", "RATIONAL", "SBYTE", "UNDEFINED",
    "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE", "IFD"};
// Bytes per item for each type code, indexed like TYPE_NAMES. A RATIONAL (5) is two 4-byte words,
// so 8; an IFD (13) is a 4-byte offset.
constexpr std::array<std::uint8_t, 14> TYPE_SIZES = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// Reads integers of the block in its byte order.
struct Reader {
  // The whole TIFF block. Every position passed to the readers is an offset from its first byte,
  // the 'I' or 'M' of the header.
  Bytes block;
  // True for an "MM" header and false for "II". It is set once from the first byte and used by
  // every read.
  bool big_endian;

  // Gives nothing when the two bytes don't lie within the block. Example: bytes 0x00 0x2A read as
  // 42 in big-endian order, and bytes 0x2A 0x00 give 42 in little-endian order.
  std::optional<std::uint16_t> u16(std::uint64_t pos) const {
    if (!fits(block.size(), pos, 2)) return std::nullopt;
    const std::uint8_t a = byte_at(block, pos), b = byte_at(block, pos + 1);
    return static_cast<std::uint16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  }
  std::optional<std::uint32_t> u32(std::uint64_t pos) const {
    if (!fits(block.size(), pos, 4)) return std::nullopt;
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
      // The byte taken first ends up most significant: the byte at pos in big-endian order, the
      // byte at pos+3 in little-endian order.
      const std::uint64_t at = big_endian ? pos + i : pos + 3 - i;
      value = value << 8 | byte_at(block, at);
    }
    return value;
  }
  // Joins two 32-bit halves. The half read first is the high half in big-endian order and the low
  // half in little-endian order. Unlike u16 and u32 it has no failure value, so the caller must
  // know that all eight bytes lie in the block.
  std::uint64_t u64(std::uint64_t pos) const {
    const std::uint64_t first = *u32(pos), second = *u32(pos + 4);
    return big_endian ? first << 32 | second : second << 32 | first;
  }
};

// The value of `count` items of `type` at block[pos...], which fit, as its field(s).
void value_fields(const Reader& r, std::uint16_t type, std::uint32_t count, std::uint64_t pos,
                  std::vector<Field>& fields) {
  // Precondition: `type` is a known code from 1 to 13, and count times its size bytes at `pos` lie
  // in the block, as the caller checks before calling.
  const Bytes block = r.block;
  if (type == 2) {  // ASCII: up to the first NUL
    // Only the bytes that can be shown are searched for the NUL: one more than
    // the limit tells whether the text goes on past it.
    const Bytes looked = bytes_at(block, pos, std::min<std::uint64_t>(count, EXIF_TEXT_LIMIT + 1));
    // c_string stops at the first NUL. Example: a count of 200 with no NUL reads 129 bytes; the
    // text is 129 long, so 128 are shown and "cut" is added. A 129-byte value ending in a NUL
    // gives 128 bytes of text and no "cut".
    const CString text = c_string(looked);
    const bool cut = text.text.size() > EXIF_TEXT_LIMIT;
    fields.push_back(Field::of_text("text", decode_utf8_lossy(text.text.first(std::min(text.text.size(), EXIF_TEXT_LIMIT)))));
    if (cut) fields.push_back(Field::of_boolean("cut", true));
    return;
  }
  if (type == 7) {  // UNDEFINED: hex
    // Only the first 32 bytes are printed as hex, with no separator; "cut" marks a larger count.
    const std::size_t shown = std::min<std::size_t>(count, EXIF_HEX_LIMIT);
    std::string hex;
    append_hex(hex, bytes_at(block, pos, shown), "");
    fields.push_back(Field::of_word("hex", hex));
    if (shown < count) fields.push_back(Field::of_boolean("cut", true));
    return;
  }
  // Every other type is printed item by item, at most 16 items, separated by spaces. `unit` steps
  // from one item to the next, for example 8 bytes for each rational.
  const std::size_t unit = TYPE_SIZES[type];
  const std::size_t shown = std::min<std::size_t>(count, EXIF_VALUE_LIMIT);
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text.push_back(' ');
    const std::uint64_t at = pos + i * unit;
    switch (type) {
      case 1: text += std::to_string(byte_at(block, at)); break;
      case 6: text += std::to_string(static_cast<std::int8_t>(byte_at(block, at))); break;
      case 3: text += std::to_string(*r.u16(at)); break;
      // SHORT and SSHORT share the read and differ only in the cast: 0xFFFF prints as 65535 for
      // SHORT and as -1 for SSHORT.
      case 8: text += std::to_string(static_cast<std::int16_t>(*r.u16(at))); break;
      // An IFD offset (type 13) prints like a LONG.
      case 4:
      case 13: text += std::to_string(*r.u32(at)); break;
      case 9: text += std::to_string(static_cast<std::int32_t>(*r.u32(at))); break;
      // A rational is shown raw as numerator/denominator, such as "1/60" or "72/1", without
      // dividing. A zero denominator therefore needs no special case here.
      case 5: text += std::to_string(*r.u32(at)) + "/" + std::to_string(*r.u32(at + 4)); break;
      case 10:
        text += std::to_string(static_cast<std::int32_t>(*r.u32(at))) + "/" +
                std::to_string(static_cast<std::int32_t>(*r.u32(at + 4)));
        break;
      case 11: {
        const std::uint32_t bits = *r.u32(at);
        float f = 0;
        static_assert(sizeof f == sizeof bits);
        // The 32 bits are reinterpreted as an IEEE float, not converted as a number. The block's
        // byte order has already been applied by u32.
        std::memcpy(&f, &bits, sizeof f);
        text += float_text(f);
        break;
      }
      case 12: {
        // The same for DOUBLE, with u64 putting the 8 bytes together in the block's order.
        const std::uint64_t bits = r.u64(at);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        text += double_text(d);
        break;
      }
      default: break;
    }
  }
  // The numbers go out as one "value" word even when count is 0; in that case the word is empty.
  fields.push_back(Field::of_word("value", text));
  if (shown < count) fields.push_back(Field::of_boolean("cut", true));
}

// A value of an enumerated tag and the name shown for it.
struct ValueName {
  std::uint32_t value;
  std::string_view name;
};

// Binds a tag in one IFD to its value names. One table may serve several tags, as
// GPS_DIRECTION_REF does for GPS tags 14, 16 and 23.
struct Enumeration {
  std::string_view ifd;  // "IFD0" also stands for IFD1
  std::uint16_t tag;
  std::span<const ValueName> names;
};

constexpr ValueName ORIENTATION[] = {
    {1, "Horizontal (normal)"}, {2, "Mirror horizontal"}, {3, "Rotate 180"},
    {4, "Mirror vertical"}, {5, "Mirror horizontal and rotate 270 CW"}, {6, "Rotate 90 CW"},
    {7, "Mirror horizontal and rotate 90 CW"}, {8, "Rotate 270 CW"}};
// Shared by ResolutionUnit in IFD0 and by FocalPlaneResolutionUnit in the Exif IFD.
constexpr ValueName RESOLUTION_UNIT[] = {{1, "None"}, {2, "inches"}, {3, "cm"}};
constexpr ValueName COMPRESSION[] = {{1, "Uncompressed"}, {6, "JPEG (old-style)"}, {7, "JPEG"}};
constexpr ValueName YCBCR_POSITIONING[] = {{1, "Centered"}, {2, "Co-sited"}};
constexpr ValueName COLOR_SPACE[] = {{1, "sRGB"}, {2, "Adobe RGB"}, {0xFFFF, "Uncalibrated"}};
constexpr ValueName EXPOSURE_PROGRAM[] = {
    {0, "Not Defined"}, {1, "Manual"}, {2, "Program AE"}, {3, "Aperture-priority AE"},
    {4, "Shutter speed priority AE"}, {5, "Creative (Slow speed)"}, {6, "Action (High speed)"},
    {7, "Portrait"}, {8, "Landscape"}};
constexpr ValueName METERING_MODE[] = {
    {0, "Unknown"}, {1, "Average"}, {2, "Center-weighted average"}, {3, "Spot"},
    {4, "Multi-spot"}, {5, "Multi-segment"}, {6, "Partial"}, {255, "Other"}};
constexpr ValueName LIGHT_SOURCE[] = {
    {0, "Unknown"}, {1, "Daylight"}, {2, "Fluorescent"}, {3, "Tungsten (Incandescent)"},
    {4, "Flash"}, {9, "Fine Weather"}, {10, "Cloudy"}, {11, "Shade"},
    {12, "Daylight Fluorescent"}, {13, "Day White Fluorescent"}, {14, "Cool White Fluorescent"},
    {15, "White Fluorescent"}, {16, "Warm White Fluorescent"}, {17, "Standard Light A"},
    {18, "Standard Light B"}, {19, "Standard Light C"}, {20, "D55"}, {21, "D65"}, {22, "D75"},
    {23, "D50"}, {24, "ISO Studio Tungsten"}, {255, "Other"}};
constexpr ValueName SENSING_METHOD[] = {
    {1, "Not defined"}, {2, "One-chip color area"}, {3, "Two-chip color area"},
    {4, "Three-chip color area"}, {5, "Color sequential area"}, {7, "Trilinear"},
    {8, "Color sequential linear"}};
constexpr ValueName CUSTOM_RENDERED[] = {{0, "Normal"}, {1, "Custom"}};
constexpr ValueName EXPOSURE_MODE[] = {{0, "Auto"}, {1, "Manual"}, {2, "Auto bracket"}};
constexpr ValueName WHITE_BALANCE[] = {{0, "Auto"}, {1, "Manual"}};
constexpr ValueName SCENE_CAPTURE_TYPE[] = {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night"}};
constexpr ValueName CONTRAST[] = {{0, "Normal"}, {1, "Low"}, {2, "High"}};
constexpr ValueName SATURATION[] = {{0, "Normal"}, {1, "Low"}, {2, "High"}};
constexpr ValueName SHARPNESS[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
constexpr ValueName GPS_ALTITUDE_REF[] = {{0, "Above Sea Level"}, {1, "Below Sea Level"}};
constexpr ValueName GPS_DIFFERENTIAL[] = {{0, "No Correction"}, {1, "Differential Corrected"}};
// Letter references, by the code of their one letter.
constexpr ValueName GPS_LATITUDE_REF[] = {{'N', "North"}, {'S', "South"}};
constexpr ValueName GPS_LONGITUDE_REF[] = {{'E', "East"}, {'W', "West"}};
constexpr ValueName GPS_STATUS[] = {{'A', "Measurement Active"}, {'V', "Measurement Void"}};
constexpr ValueName GPS_MEASURE_MODE[] = {{'2', "2-Dimensional Measurement"}, {'3', "3-Dimensional Measurement"}};
constexpr ValueName GPS_SPEED_REF[] = {{'K', "km/h"}, {'M', "mph"}, {'N', "knots"}};
constexpr ValueName GPS_DIRECTION_REF[] = {{'M', "Magnetic North"}, {'T', "True North"}};
constexpr ValueName GPS_DISTANCE_REF[] = {{'K', "Kilometers"}, {'M', "Miles"}, {'N', "Nautical Miles"}};

// exif_value_meaning searches this list in order and consults only the first entry that matches
// both the IFD and the tag. A later entry repeating that pair would never be reached.
constexpr Enumeration ENUMERATIONS[] = {
    {"IFD0", 0x0103, COMPRESSION},        {"IFD0", 0x0112, ORIENTATION},
    {"IFD0", 0x0128, RESOLUTION_UNIT},    {"IFD0", 0x0213, YCBCR_POSITIONING},
    {"ExifIFD", 0x8822, EXPOSURE_PROGRAM}, {"ExifIFD", 0x9207, METERING_MODE},
    {"ExifIFD", 0x9208, LIGHT_SOURCE},    {"ExifIFD", 0xA001, COLOR_SPACE},
    {"ExifIFD", 0xA210, RESOLUTION_UNIT}, {"ExifIFD", 0xA217, SENSING_METHOD},
    {"ExifIFD", 0xA401, CUSTOM_RENDERED}, {"ExifIFD", 0xA402, EXPOSURE_MODE},
    {"ExifIFD", 0xA403, WHITE_BALANCE},   {"ExifIFD", 0xA406, SCENE_CAPTURE_TYPE},
    {"ExifIFD", 0xA408, CONTRAST},        {"ExifIFD", 0xA409, SATURATION},
    {"ExifIFD", 0xA40A, SHARPNESS},
    {"GPS", 1, GPS_LATITUDE_REF},         {"GPS", 3, GPS_LONGITUDE_REF},
    {"GPS", 5, GPS_ALTITUDE_REF},         {"GPS", 9, GPS_STATUS},
    {"GPS", 10, GPS_MEASURE_MODE},        {"GPS", 12, GPS_SPEED_REF},
    {"GPS", 14, GPS_DIRECTION_REF},       {"GPS", 16, GPS_DIRECTION_REF},
    {"GPS", 19, GPS_LATITUDE_REF},        {"GPS", 21, GPS_LONGITUDE_REF},
    {"GPS", 23, GPS_DIRECTION_REF},       {"GPS", 25, GPS_DISTANCE_REF},
    {"GPS", 30, GPS_DIFFERENTIAL},
};

// The rational num/den as people write it: an exposure time as "1/60" (or in
// seconds from half a second up), an f-number to one decimal, "2.8".
std::string exposure_time_text(std::uint32_t num, std::uint32_t den) {
  // Zero returns "0" here, so the divisions below never divide by num = 0.
  if (num == 0) return "0";
  // Times under half a second become a reciprocal. num=1, den=60 gives 2 < 60, so "1/60"; num=1,
  // den=2 fails the test and prints 0.5 through double_text. The 64-bit product keeps 2*num from
  // overflowing.
  if (num * 2ull < den) {
    // Rounds to the nearest whole number: num=3, den=100 gives (100 + 1) / 3 = 33, so "1/33".
    const std::uint64_t per = (static_cast<std::uint64_t>(den) + num / 2) / num;
    return "1/" + std::to_string(per);
  }
  // The caller passes a nonzero den, so this never divides by zero.
  return double_text(static_cast<double>(num) / den);
}

std::string one_decimal_text(std::uint32_t num, std::uint32_t den) {
  char text[32];
  // Example: 28/10 prints "2.8" and 56/10 prints "5.6". The caller excludes a zero den.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(num) / den);
  return text;
}

// The unsigned rationals of a tag as numbers (a zero denominator reads as 0).
std::vector<double> rationals(const Reader& r, std::uint64_t pos, std::uint32_t count) {
  std::vector<double> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each unsigned rational takes 8 bytes, numerator then denominator. The caller limits count to
    // what lies in the block, because these reads dereference directly.
    const std::uint32_t num = *r.u32(pos + 8u * i), den = *r.u32(pos + 8u * i + 4);
    out.push_back(den == 0 ? 0.0 : static_cast<double>(num) / den);
  }
  return out;
}

// One IFD to read: its name and offset.
struct Pending {
  // The IFD's name, used both to pick its tag tables and to refuse a second visit under the same
  // name.
  std::string_view ifd;
  // The offset of the IFD's 2-byte entry count, from the start of the block.
  std::uint64_t offset;
};

// What the GPS IFD says of the position: the references, and which entry (by
// its offset) holds each coordinate, the last that can, as a reader keeps
// the last value of a tag. Found in a pass over the entries before they are
// listed, so that a coordinate's line is complete when it is told.
struct Position {
  // Offsets of the entries that hold each coordinate, not of their values. They are compared with
  // each entry's position when its line is built.
  std::optional<std::uint64_t> latitude_at, longitude_at, altitude_at;
  // Signs taken from the references: latitude ref "S", longitude ref "W", altitude ref byte 1.
  bool south = false, west = false, below = false;
};

// Walks the same 12-byte entries as each() does. It stops at the first entry that doesn't fit in
// the block, and skips entries of unknown type or whose value lies outside the block.
Position scan_position(const Reader& r, std::uint64_t ifd, std::uint16_t count) {
  Position gps;
  // Entries start after the 2-byte count.
  std::uint64_t pos = ifd + 2;
  for (std::uint32_t i = 0; i < count && fits(r.block.size(), pos, 12); ++i, pos += 12) {
    const std::uint16_t tag = *r.u16(pos), type = *r.u16(pos + 2);
    const std::uint32_t n = *r.u32(pos + 4);
    // Unknown types are skipped here, just as they get no value in the listing.
    if (type == 0 || type >= TYPE_NAMES.size()) continue;
    const std::uint64_t size = static_cast<std::uint64_t>(n) * TYPE_SIZES[type];
    // Values of up to four bytes sit inline in the entry's last field, at pos+8. Larger values are
    // stored elsewhere, at the offset held in that field.
    const std::uint64_t at = size <= 4 ? pos + 8 : *r.u32(pos + 8);
    if (!fits(r.block.size(), at, size)) continue;
    // Only the first character of an ASCII reference matters: "S\0" gives ref 'S'.
    const char ref = type == 2 && n >= 1 ? static_cast<char>(byte_at(r.block, at)) : '\0';
    // Each matching entry overwrites the previous one, so with two latitude refs the last one
    // wins.
    if (tag == 1) gps.south = ref == 'S';
    if (tag == 3) gps.west = ref == 'W';
    // The altitude ref is a BYTE, not a letter: 1 means below sea level.
    if (tag == 5 && type == 1 && n >= 1) gps.below = byte_at(r.block, at) == 1;
    // A coordinate entry counts only if it is RATIONAL with at least one item. Any other form
    // leaves the offset unset, and that entry gets no degrees field.
    if (type == 5 && n >= 1 && tag == 2) gps.latitude_at = pos;
    if (type == 5 && n >= 1 && tag == 4) gps.longitude_at = pos;
    if (type == 5 && n >= 1 && tag == 6) gps.altitude_at = pos;
  }
  return gps;
}

// A problem line for an IFD: its name and why it was not read or followed.
ExifLine problem(std::uint64_t offset, std::string_view ifd, std::string what) {
  return ExifLine{offset, {Field::of_word("ifd", std::string(ifd)), Field::of_text("problem", std::move(what))}};
}

// Degrees or metres to a nanodegree (about a millimetre), without trailing zeros.
std::string nanodegree_text(double value) {
  char text[48];
  // Prints nine decimals; trailing zeros and a bare point are then dropped. 12.5 prints
  // "12.500000000" and becomes "12.5", and 3.0 becomes "3".
  std::snprintf(text, sizeof text, "%.9f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  // A tiny negative value prints "-0.000000000", trims to "-0", and is shown as "0".
  if (out == "-0") out = "0";
  return out;
}

}  // namespace

// Example 0x19: the mode is (0x19 >> 3) & 3 = 3, "Auto", and bit 0 is set, "Fired", so "Auto,
// Fired". A value of 0 gives "No Flash", and 0x10 gives "Off, Did not fire".
std::string exif_flash_text(std::uint32_t value) {
  // Bit 0 fired; bits 1-2 the return light; bits 3-4 the mode; bit 5 no flash
  // function; bit 6 red-eye reduction.
  std::string out;
  const auto add = [&](std::string_view part) {
    if (!out.empty()) out.append(", ");
    out.append(part);
  };
  // Index 0 means no mode and is never added, so an empty part never appears.
  static constexpr std::string_view MODES[] = {"", "On", "Off", "Auto"};
  const unsigned mode = (value >> 3) & 3u;
  if (mode != 0) add(MODES[mode]);
  // "No flash function" takes precedence over the fired bit, and one of the three branches always
  // adds a part.
  if ((value & 0x20u) != 0) {
    add("No flash function");
  } else if ((value & 1u) != 0) {
    add("Fired");
  } else {
    add(mode != 0 ? "Did not fire" : "No Flash");
  }
  if ((value & 0x40u) != 0) add("Red-eye reduction");
  // Return values 0 and 1 add nothing; 2 and 3 add their text last.
  const unsigned returned = (value >> 1) & 3u;
  if (returned == 2) add("Return not detected");
  if (returned == 3) add("Return detected");
  return out;
}

// Looks up a single number. meaning_of passes only the first item of a multi-item value.
std::optional<std::string> exif_value_meaning(std::string_view ifd, std::uint16_t tag,
                                              std::uint32_t value) {
  // IFD1 shares IFD0's value names, just as it shares its tag names.
  const std::string_view table_ifd = ifd == "IFD1" ? "IFD0" : ifd;
  // Flash is decoded from its bits rather than looked up, so it always gives some text.
  if (table_ifd == "ExifIFD" && tag == 0x9209) return exif_flash_text(value);
  for (const Enumeration& enumeration : ENUMERATIONS) {
    if (enumeration.ifd != table_ifd || enumeration.tag != tag) continue;
    for (const ValueName& name : enumeration.names) {
      if (name.value == value) return std::string(name.name);
    }
    // Once the tag's table is found, a value not in it ends the search; for example, Orientation 9
    // gives nothing.
    return std::nullopt;
  }
  return std::nullopt;
}

// An unknown IFD name gives an empty view, just like an unknown tag.
std::string_view exif_tag_name(std::string_view ifd, std::uint16_t tag) {
  if (ifd == "IFD0" || ifd == "IFD1") return find_name(IMAGE_TAGS, tag);
  if (ifd == "ExifIFD") return find_name(EXIF_TAGS, tag);
  if (ifd == "GPS") return find_name(GPS_TAGS, tag);
  if (ifd == "InteropIFD") return find_name(INTEROP_TAGS, tag);
  return {};
}

std::optional<std::uint64_t> exif_item_tiff_start(Bytes item) {
  // The item's first four bytes, read big-endian, count the bytes between them and the TIFF
  // header.
  const auto offset = read_u32_be(item, 0);
  // The header must start inside the item, after the offset. An offset of 6 in a 20-byte item
  // gives 10; an offset of 16 would give 20, past the last byte, so nothing.
  if (!offset || !fits(item.size(), 4, *offset) || 4u + *offset >= item.size()) return std::nullopt;
  return 4u + *offset;
}

namespace {

// How people read the value of a tag whose bytes (`count` of `type` at `at`)
// fit the block: an enumeration by its name, a version as its four digits,
// an exposure time or f-number as written on a camera. Nothing for others.
std::optional<std::string> meaning_of(const Reader& r, std::string_view ifd, std::uint16_t tag,
                                      std::uint16_t type, std::uint32_t count, std::uint64_t at) {
  // Zero items have no value to name.
  if (count == 0) return std::nullopt;
  const bool version = (ifd == "ExifIFD" && (tag == 0x9000 || tag == 0xA000)) ||
                       (ifd == "InteropIFD" && tag == 2);
  // Version tags are four ASCII digits in an UNDEFINED value, such as "0232". Anything but digits
  // gives nothing, rather than the raw bytes.
  if (version && type == 7 && count == 4) {
    const Bytes digits = bytes_at(r.block, at, 4);
    if (!std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return b >= '0' && b <= '9'; })) {
      return std::nullopt;
    }
    return std::string(digits.begin(), digits.end());
  }
  // The four byte items are joined by dots.
  if (ifd == "GPS" && tag == 0 && type == 1 && count == 4) {  // GPSVersionID: "2.2.0.0"
    std::string text;
    for (std::uint64_t i = 0; i < 4; ++i) {
      if (i > 0) text.push_back('.');
      text += std::to_string(byte_at(r.block, at + i));
    }
    return text;
  }
  // Only ExposureTime and FNumber, each read from its first rational.
  if (ifd == "ExifIFD" && type == 5 && (tag == 0x829A || tag == 0x829D)) {
    const std::uint32_t num = *r.u32(at), den = *r.u32(at + 4);
    // A zero denominator leaves the tag without a meaning rather than dividing by zero.
    if (den == 0) return std::nullopt;
    return tag == 0x829A ? exposure_time_text(num, den) : one_decimal_text(num, den);
  }
  // Otherwise only the first item is named, read as its type's unsigned integer. RATIONAL and the
  // signed, float and IFD types leave `value` empty.
  std::optional<std::uint32_t> value;
  if (type == 3) value = *r.u16(at);
  if (type == 1 || type == 7) value = byte_at(r.block, at);
  if (type == 4) value = *r.u32(at);
  // An ASCII value such as "N\0" gives the letter's character code, which is matched against the
  // letter tables.
  if (type == 2) value = byte_at(r.block, at);  // a one-letter reference
  if (!value) return std::nullopt;
  // Tags without an enumeration get nothing from this lookup.
  return exif_value_meaning(ifd, tag, *value);
}

}  // namespace

// Only wraps the bytes; nothing is read until each() or all() is called.
ExifLines read_exif(Bytes tiff) { return ExifLines{tiff}; }

// Collects every line by moving it out of the callback's argument. Returning true means the walk
// never stops early.
std::vector<ExifLine> ExifLines::all() const {
  std::vector<ExifLine> lines;
  each([&](ExifLine& line) {
    lines.push_back(std::move(line));
    return true;
  });
  return lines;
}

void ExifLines::each(const std::function<bool(ExifLine&)>& tell) const {
  // Each line goes out as soon as it is read: nothing of the block is held
  // but the IFDs still to read.
  const auto told = [&](ExifLine line) { return tell(line); };
  // The 8-byte header holds the byte order, the magic number and the first IFD offset, so anything
  // shorter cannot be TIFF.
  if (tiff.size() < 8 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M'))) {
    told(ExifLine{0, {Field::of_text("problem", "no TIFF header")}});
    return;
  }
  // "MM" is big-endian and "II" little-endian; every later read depends on this.
  const Reader r{tiff, tiff[0] == 'M'};
  // The 42 after the byte order, read in that order, confirms the header. The 8-byte check above
  // guarantees this read succeeds.
  if (*r.u16(2) != 42) {
    told(ExifLine{0, {Field::of_text("problem", "no TIFF header")}});
    return;
  }
  // The first line gives the byte order. A false answer from `tell` stops the walk, both here and
  // at every later line.
  if (!told(ExifLine{0, {Field::of_word("byte_order", r.big_endian ? "big-endian" : "little-endian"),
                         Field::of_number("offset", 0)}})) {
    return;
  }

  // The IFDs to read, first in first out: `next` moves on, nothing is shifted,
  // however many pointers an IFD holds.
  std::vector<Pending> pending{{"IFD0", *r.u32(4)}};
  std::vector<std::uint64_t> read;  // IFD offsets already read: a second visit is a loop
  // Each IFD is read once at most, so no byte of the block is listed more than
  // five times, however many pointers lead to it.
  std::vector<std::string_view> names_read;
  // `pending` grows while it is walked, so IFDs are read in the order their pointers were found.
  // For example: IFD0, its Exif and GPS IFDs, then IFD1, then the interoperability IFD.
  for (std::size_t next = 0; next < pending.size(); ++next) {
    // Copied, not referenced, because the pushes below can reallocate `pending`.
    const Pending ifd = pending[next];
    // A name seen before is refused even at a new offset, so each IFD name is listed at most once.
    if (std::find(names_read.begin(), names_read.end(), ifd.ifd) != names_read.end()) {
      if (!told(problem(ifd.offset, ifd.ifd, "a second pointer to this IFD, not followed"))) return;
      continue;
    }
    // An offset already read under another name is also refused, which breaks pointer cycles.
    if (std::find(read.begin(), read.end(), ifd.offset) != read.end()) {
      if (!told(problem(ifd.offset, ifd.ifd, "IFD already read: a loop, not followed"))) return;
      continue;
    }
    // Gives nothing when the 2-byte count at the offset lies outside the block.
    const auto count = r.u16(ifd.offset);
    // An offset below 8 would point into the header itself.
    if (ifd.offset < 8 || !count) {
      if (!told(problem(ifd.offset, ifd.ifd, "IFD outside the block, not followed"))) return;
      continue;
    }
    // Recorded before the entries are read, so a pointer back to this IFD from its own entries is
    // refused.
    read.push_back(ifd.offset);
    names_read.push_back(ifd.ifd);
    if (!told(ExifLine{ifd.offset, {Field::of_word("ifd", std::string(ifd.ifd)),
                                    Field::of_number("offset", ifd.offset),
                                    Field::of_number("entries", *count)}})) {
      return;
    }
    const bool is_gps = ifd.ifd == "GPS";
    // Only the GPS IFD needs the pre-pass. Other IFDs use an empty Position, whose offsets never
    // match.
    const Position gps = is_gps ? scan_position(r, ifd.offset, *count) : Position{};
    // Entry i lies at offset + 2 + 12*i. When all entries were read, `pos` ends just past them.
    std::uint64_t pos = ifd.offset + 2;
    for (std::uint32_t i = 0; i < *count; ++i, pos += 12) {
      // A count that runs past the block ends the IFD with one problem line instead of reading a
      // partial entry.
      if (!fits(tiff.size(), pos, 12)) {
        if (!told(problem(pos, ifd.ifd, "entries past the end of the block"))) return;
        break;
      }
      const std::uint16_t tag = *r.u16(pos), type = *r.u16(pos + 2);
      const std::uint32_t n = *r.u32(pos + 4);
      std::vector<Field> fields;
      fields.reserve(9);  // as many as a tag has: no growing on the way
      fields.push_back(Field::of_word("ifd", std::string(ifd.ifd)));
      fields.push_back(Field::of_number("tag", tag));
      // The name depends on the IFD: tag 1 is GPSLatitudeRef in the GPS IFD but InteropIndex in
      // the interoperability IFD.
      const std::string_view name = exif_tag_name(ifd.ifd, tag);
      if (!name.empty()) fields.push_back(Field::of_text("name", std::string(name)));
      fields.push_back(Field::of_number("offset", pos));
      // An unknown type code is shown as its number and gets no value, since its item size is
      // unknown.
      const bool known_type = type < TYPE_NAMES.size() && type != 0;
      fields.push_back(Field::of_word("type", known_type ? std::string(TYPE_NAMES[type]) : std::to_string(type)));
      fields.push_back(Field::of_number("count", n));
      if (known_type) {
        // The size is 64-bit, so a count near 2^32 times 8 cannot overflow before the bounds
        // check. Example: SHORT with count 2 is 4 bytes, held inline; RATIONAL with count 1 is 8
        // bytes, found through the offset.
        const std::uint64_t size = static_cast<std::uint64_t>(n) * TYPE_SIZES[type];
        const std::uint64_t at = size <= 4 ? pos + 8 : *r.u32(pos + 8);
        if (!fits(tiff.size(), at, size)) {
          fields.push_back(Field::of_text("problem", "value outside the block"));
        } else {
          // value_fields and meaning_of may read all `size` bytes without further checks only
          // because of the test above.
          value_fields(r, type, n, at, fields);
          if (auto meaning = meaning_of(r, ifd.ifd, tag, type, n, at)) {
            fields.push_back(Field::of_text("meaning", std::move(*meaning)));
          }
          // A pointer to another IFD is a single LONG or IFD item. Other forms are listed but not
          // followed.
          const bool pointer = (type == 4 || type == 13) && n == 1;
          // Each pointer tag is followed only from its own IFD; the same tag number in any other
          // IFD queues nothing.
          if (pointer && (ifd.ifd == "IFD0" && tag == 0x8769)) pending.push_back({"ExifIFD", *r.u32(at)});
          if (pointer && (ifd.ifd == "IFD0" && tag == 0x8825)) pending.push_back({"GPS", *r.u32(at)});
          if (pointer && (ifd.ifd == "ExifIFD" && tag == 0xA005)) pending.push_back({"InteropIFD", *r.u32(at)});
          // Matches the entry picked by scan_position, so a repeated coordinate tag gets degrees
          // only on its last entry.
          if (is_gps && (pos == gps.latitude_at || pos == gps.longitude_at)) {
            // Uses degrees, minutes and seconds, as many as are present up to three. 51/1, 30/1,
            // 36/1 give 51 + 0.5 + 0.01 = 51.51, which becomes -51.51 for a southern latitude.
            const std::vector<double> v = rationals(r, at, std::min<std::uint32_t>(n, 3));
            const double degrees = v[0] + (v.size() > 1 ? v[1] / 60 : 0) + (v.size() > 2 ? v[2] / 3600 : 0);
            const bool negative = pos == gps.latitude_at ? gps.south : gps.west;
            fields.push_back(Field::of_decimal("degrees", nanodegree_text(negative ? -degrees : degrees)));
          }
          if (is_gps && pos == gps.altitude_at) {
            // Only the first rational is used, and it is negated when the altitude ref is 1.
            const double metres = rationals(r, at, 1)[0];
            fields.push_back(Field::of_decimal("metres", nanodegree_text(gps.below ? -metres : metres)));
          }
        }
      }
      // The entry's line goes out whether or not it carries a problem.
      if (!told(ExifLine{pos, std::move(fields)})) return;
    }
    // Only IFD0's next-IFD link is followed. It is read at `pos`, the four bytes after the last
    // entry, and zero there means there is no IFD1.
    if (ifd.ifd == "IFD0") {
      // Gives nothing when those bytes lie outside the block; then no IFD1 is queued.
      const auto next_ifd = r.u32(pos);
      if (next_ifd && *next_ifd != 0) pending.push_back({"IFD1", *next_ifd});
    }
  }
}

}  // namespace boxwalk

// item_value.cpp: the values of item-list `data` boxes.
#include "decoders/item_value.h"

#include <array>
#include <cstring>

#include "walk/box_types.h"
#include "text/text.h"
#include "decoders/value_forms.h"
#include "decoders/names.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// The float or double whose bits are `bits` (std::bit_cast, which the C++
// library of the browser build lacks).
template <class T, class Bits>
T bits_as(Bits bits) {
  // Rejects at compile time a pair of types whose sizes differ.
  static_assert(sizeof(T) == sizeof(Bits));
  T value;
  // Copying the bytes reinterprets the bit pattern without converting the value.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// ID3v1 genres with Winamp's extensions, by index.
constexpr std::array<std::string_view, 148> ID3_GENRES = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer",
    "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"};

std::uint64_t big_endian(Bytes bytes) {
  // Folds the bytes first-most-significant: 01 02 gives 258. Callers pass at most 8 bytes, so
  // nothing shifts out.
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

std::uint32_t little_endian(Bytes bytes, std::size_t pos, std::size_t count) {
  // Reads count bytes from pos with the last one most significant, so 10 00 gives 16. The caller
  // checks the bounds.
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[pos + i];
  return value;
}

bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> magic) {
  // A value shorter than the signature never matches.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The dimensions in a JPEG's first start-of-frame segment.
void jpeg_dimensions(Bytes bytes, ImageInfo& info) {
  // The walk starts past the two-byte start-of-image marker. Each step needs four bytes, for a
  // marker and its length.
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size()) {
    if (bytes[pos] != 0xFF) return;
    const std::uint8_t marker = bytes[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // end of image, start of scan
    // The length counts its own two bytes but not the marker's, hence the step of 2 + length
    // below.
    const std::size_t length = static_cast<std::size_t>(bytes[pos + 2] << 8 | bytes[pos + 3]);
    // Start-of-frame markers are C0 to CF, except C4, C8 and CC, which are other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (frame) {
      // After the length come one precision byte, then the 16-bit height and width, so the segment
      // must reach pos + 9.
      if (length < 7 || pos + 9 > bytes.size()) return;
      info.height = static_cast<std::uint32_t>(bytes[pos + 5] << 8 | bytes[pos + 6]);
      info.width = static_cast<std::uint32_t>(bytes[pos + 7] << 8 | bytes[pos + 8]);
      return;
    }
    // A length under 2 cannot cover its own bytes, so the walk stops.
    if (length < 2) return;
    pos += 2 + length;
  }
}

}  // namespace

std::optional<std::string_view> id3_genre_name(std::uint16_t stored) {
  // Stored genres are 1-based: 1 is "Blues" and 148 the last; 0 and anything higher have no name.
  if (stored < 1 || stored > ID3_GENRES.size()) return std::nullopt;
  return ID3_GENRES[stored - 1u];
}

std::optional<ImageInfo> image_info(std::uint32_t type_indicator, Bytes bytes) {
  ImageInfo info;
  // The bytes' signature is tested before the type indicator, so a value marked 13 that holds PNG
  // bytes is reported as PNG with dimensions. The indicator alone names a format only when no
  // signature matches, and then without dimensions.
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    info.format = "PNG";
    // The IHDR chunk comes first: length, "IHDR", width, height.
    static constexpr std::uint8_t IHDR[] = {'I', 'H', 'D', 'R'};
    ByteReader r(bytes);
    // Width and height sit at offsets 16 and 20. They are kept only when every read fit and the
    // first chunk is IHDR.
    r.skip(8 + 4);  // the signature, the chunk's length
    const Bytes chunk = r.bytes(4);
    const std::uint32_t width = r.u32();
    const std::uint32_t height = r.u32();
    if (!r.ran_out() && std::equal(IHDR, IHDR + 4, chunk.begin())) {
      info.width = width;
      info.height = height;
    }
  } else if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) {
    info.format = "JPEG";
    jpeg_dimensions(bytes, info);
  } else if (starts_with(bytes, {'B', 'M'})) {
    info.format = "BMP";
    // The DIB header after the 14-byte file header: its size, then the width
    // and height (16-bit in the old 12-byte core header, else signed 32-bit;
    // a negative height is a top-down image).
    if (bytes.size() >= 26) {
      // The 26-byte check covers every read up to offset 25. A header size of 12 gives 16-bit
      // dimensions, and 40 or more gives signed 32-bit ones. Any other size gives none.
      const std::uint32_t header_size = little_endian(bytes, 14, 4);
      if (header_size == 12) {
        info.width = little_endian(bytes, 18, 2);
        info.height = little_endian(bytes, 20, 2);
      } else if (header_size >= 40) {
        const auto width = static_cast<std::int32_t>(little_endian(bytes, 18, 4));
        const auto height = static_cast<std::int32_t>(little_endian(bytes, 22, 4));
        // A negative width is left unset.
        if (width >= 0) info.width = static_cast<std::uint32_t>(width);
        // The height is negated in 64 bits, so even the most negative 32-bit value turns positive;
        // -600 gives 600.
        const std::int64_t tall = height;
        info.height = static_cast<std::uint32_t>(tall < 0 ? -tall : tall);
      }
    }
  } else if (type_indicator == 13) {
    info.format = "JPEG";
  } else if (type_indicator == 14) {
    info.format = "PNG";
  } else if (type_indicator == 27) {
    info.format = "BMP";
  } else {
    // Any other type indicator without a known signature is not an image.
    return std::nullopt;
  }
  return info;
}

std::vector<Field> decode_item_value(const FourCC& item, std::uint32_t type, Bytes value,
                                     std::string_view key) {
  const std::string item_text = type_text(item);
  // A keyed item is named by its key's name, and any other item by its type's text. The location
  // and coded-name lookups below use this name.
  const std::string_view named_by = key.empty() ? std::string_view(item_text) : key;
  const bool image_type = type == 13 || type == 14 || type == 27;
  if (image_type || type == 0) {
    // Type 0 reaches image_info, which for it answers only by signature, so binary data with no
    // image signature falls through to the switch.
    const auto image = image_info(type, value);
    // Type 0 (binary) only by the bytes; the image types by either.
    if (image) {
      std::vector<Field> fields{Field::of_word("format", std::string(image->format))};
      // Dimensions are given only when both were found; the byte count is always given.
      if (image->width && image->height) {
        fields.push_back(Field::of_number("width", *image->width));
        fields.push_back(Field::of_number("height", *image->height));
      }
      fields.push_back(Field::of_number("bytes", value.size()));
      return fields;
    }
  }
  switch (type) {
    case 1:
    case 4: {
      // Trailing NULs are stripped before the UTF-8 check.
      const Bytes text = without_trailing_nuls(value);
      if (!is_valid_utf8(text)) {
        // Still the text a script looks for, with every raw byte beside it.
        std::string hex;
        // The hex covers the whole value, trailing NULs included.
        append_hex(hex, value, "");
        return {Field::of_text("text", decode_utf8_lossy(text)), Field::of_word("text_hex", hex)};
      }
      std::vector<Field> fields{Field::of_text("text", std::string(text.begin(), text.end()))};
      // A location also as signed degrees.
      if (is_location_item(named_by)) {
        // For a location item, the fields iso6709_fields derives from the text follow it.
        if (auto point = iso6709_fields(fields[0].text)) fields.insert(fields.end(), point->begin(), point->end());
      }
      return fields;
    }
    case 2:
    case 5: {
      // UTF-16 needs whole units, so an odd length gives no fields.
      if (value.size() % 2 != 0) return {};
      std::vector<std::uint16_t> units(value.size() / 2);
      for (std::size_t i = 0; i < units.size(); ++i) {
        // Units are big-endian, and trailing zero units are dropped before decoding.
        units[i] = static_cast<std::uint16_t>(value[2 * i] << 8 | value[2 * i + 1]);
      }
      while (!units.empty() && units.back() == 0) units.pop_back();
      return {Field::of_text("text", decode_utf16(units))};
    }
    case 21:
    case 22: {
      // Integers take 1 to 8 bytes; an empty or longer value gives no fields.
      if (value.empty() || value.size() > 8) return {};
      const std::uint64_t raw = big_endian(value);
      // Type 22 is unsigned, and its name lookup sees only the low 31 bits.
      if (type == 22) {
        std::vector<Field> fields{Field::of_number("value", raw)};
        // Coded values by name (names hook).
        if (const auto name = item_value_name(named_by, static_cast<std::int64_t>(raw & 0x7FFFFFFF))) fields.push_back(*name);
        return fields;
      }
      const unsigned bits = static_cast<unsigned>(value.size() * 8);
      // A full 64-bit value is already two's complement. The formula below would need sign << 1,
      // which is 0 at this width.
      if (bits == 64) return {Field::of_signed("value", static_cast<std::int64_t>(raw))};
      // Sign-extended from the value's own width.
      const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
      // A value with its top bit set has twice the sign bit taken away: the one byte FF gives 255
      // - 256 = -1, while 7F stays 127.
      const std::int64_t signed_value = raw >= sign ? static_cast<std::int64_t>(raw) -
                                                          static_cast<std::int64_t>(sign << 1)
                                                    : static_cast<std::int64_t>(raw);
      std::vector<Field> fields{Field::of_signed("value", signed_value)};
      // Coded values by name (names hook).
      if (const auto name = item_value_name(named_by, signed_value)) fields.push_back(*name);
      return fields;
    }
    case 23:
      // Type 23 must be exactly 4 bytes and type 24 exactly 8. Their big-endian bits are read as a
      // float or a double.
      if (value.size() != 4) return {};
      return {Field::of_decimal("value", float_text(bits_as<float>(
                                          static_cast<std::uint32_t>(big_endian(value)))))};
    case 24:
      if (value.size() != 8) return {};
      return {Field::of_decimal("value", double_text(bits_as<double>(big_endian(value))))};
    case 0:
      // Track and disc numbers sit after 2 leading bytes: 00 00 00 03 00 0C gives number 3 of 12.
      // In an 8-byte value the last two bytes are not read.
      if ((item == "trkn"_4cc || item == "disk"_4cc) && (value.size() == 6 || value.size() == 8)) {
        ByteReader r(value);
        r.skip(2);
        const std::uint16_t number = r.u16();
        const std::uint16_t of = r.u16();
        return {Field::of_number("number", number), Field::of_number("of", of)};
      }
      if (item == "gnre"_4cc && value.size() == 2) {
        // A 2-byte genre gets a name only when it is within 1 to 148.
        const std::uint16_t stored = ByteReader(value).u16();
        std::vector<Field> fields{Field::of_number("genre", stored)};
        if (const auto name = id3_genre_name(stored)) {
          fields.push_back(Field::of_text("name", std::string(*name)));
        }
        return fields;
      }
      // Any other binary item gives no fields.
      return {};
    // Other type indicators give no fields.
    default:
      return {};
  }
}

}  // namespace boxwalk

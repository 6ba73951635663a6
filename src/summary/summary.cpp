// summary.cpp: the summary collected from the --all listing's records, and
// what is derived from it.
#include "summary/summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "summary/codec_strings.h"
#include "walk/box_types.h"

namespace boxwalk {

namespace {

// Builds a FourCC from a four-character literal at compile time; the literal's terminating zero is
// not used.
constexpr FourCC type_of(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// Linear search that returns the first field with that name, or nullptr when the decoder wrote
// none.
const Field* field(std::span<const Field> fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}
// A count, or a whole number a decoder writes as a word ("48000").
std::uint64_t number(std::span<const Field> fields, std::string_view name) {
  // An absent field reads as 0, the same value as a stated zero.
  const Field* f = field(fields, name);
  if (f == nullptr) return 0;
  if (f->kind == Field::Kind::number) return f->number;
  // A fixed-point value (a sample entry's 16.16 rate) is an exact decimal: its whole part.
  const bool digits = f->kind == Field::Kind::word || f->kind == Field::Kind::decimal;
  // Other kinds give 0. More than 19 characters also gives 0, which keeps the whole part within 64
  // bits.
  if (!digits || f->text.empty() || f->text.size() > 19) return 0;
  std::uint64_t value = 0;
  for (const char c : f->text) {
    // Reading stops at the decimal point, so "48000.0" gives 48000; any other non-digit before it
    // gives 0.
    if (c == '.') break;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}
std::string text(std::span<const Field> fields, std::string_view name) {
  const Field* f = field(fields, name);
  if (f == nullptr) return {};
  // A type field becomes the text of its first type; any other kind gives its stored text, which
  // may be empty.
  if (f->kind == Field::Kind::type) return type_text(f->types.front());
  return f->text;
}
std::span<const Field> first_fields(std::span<const DecodedValue> values) {
  // Only the first decoded value's fields are used; no values gives an empty span, so every lookup
  // in it misses.
  return values.empty() ? std::span<const Field>() : std::span<const Field>(values.front().fields);
}
bool in_path(std::span<const FourCC> path, const FourCC& type) {
  return std::find(path.begin(), path.end(), type) != path.end();
}
std::optional<double> decimal(std::string_view word) {
  // The whole word must parse: "12.5" gives 12.5, while "12.5x" or an empty word gives nothing.
  if (word.empty()) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise.
  std::string copy(word);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// A date of the file as seconds since 1970, for comparing stores: "YYYY-MM-DD",
// then "THH:MM:SS", then "Z", "+HHMM" or "+HH:MM" (no zone: as UTC).
std::optional<long long> instant(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The first ten characters must read as year, month and day, or there is no instant.
  if (text.size() < 10 || std::sscanf(std::string(text.substr(0, 10)).c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3) {
    return std::nullopt;
  }
  std::size_t pos = 10;
  // The time is read only when at least 19 characters remain and the separator is 'T' or a space;
  // otherwise it stays midnight.
  if (text.size() >= 19 && (text[10] == 'T' || text[10] == ' ')) {
    if (std::sscanf(std::string(text.substr(11, 8)).c_str(), "%2d:%2d:%2d", &h, &mi, &s) != 3) {
      return std::nullopt;
    }
    // Fractional seconds after position 19 are skipped and do not count toward the instant.
    pos = 19;
    while (pos < text.size() && (text[pos] == '.' || (text[pos] >= '0' && text[pos] <= '9'))) ++pos;
  }
  long long zone = 0;
  // "Z" or no sign leaves the zone at 0. "+05:30" matches the first format; "+0530" fails it and
  // the second format gives 5 and 30.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int zh = 0, zm = 0;
    const std::string rest(text.substr(pos + 1));
    if (std::sscanf(rest.c_str(), "%2d:%2d", &zh, &zm) != 2 &&
        std::sscanf(rest.c_str(), "%2d%2d", &zh, &zm) < 1) {
      return std::nullopt;
    }
    // The offset is subtracted below, so a local time written with +02:00 turns into UTC two hours
    // earlier.
    zone = (text[pos] == '-' ? -1 : 1) * (zh * 3600LL + zm * 60LL);
  }
  // Days from 1970-01-01 of a proleptic Gregorian date.
  const int yy = y - (mo <= 2 ? 1 : 0);
  // Years are counted from March, so a leap day falls at the end of its year; era is a floor
  // division into 400-year cycles of 146097 days.
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const int yoe = yy - era * 400;
  // Day of year from March 1: March gives 0 days before it and January gives 306.
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The epoch itself (y 1970, mo 1, d 1) gives yy 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 584388 + 135080 - 719468 = 0 days.
  const long long days = era * 146097LL + doe - 719468;
  return days * 86400 + h * 3600LL + mi * 60LL + s - zone;
}

bool unset_date(std::string_view word) {
  // Both epochs count as no date: 1904, the MP4 header's own, and 1970, the Unix epoch.
  return word.starts_with("1904-01-01T00:00:00") || word.starts_with("1970-01-01T00:00:00");
}

// The channels and sample rate a codec configuration states win over the
// sample entry's, which writers often leave at 2 channels and whose 16-bit rate
// cannot hold 96 kHz (0: not stated). An entry's rate twice the configuration's
// stands: HE-AAC's configuration may state its core's rate, half the output's.
void configured(TrackSummary& track, std::uint64_t channels, std::uint64_t sample_rate) {
  if (channels != 0) track.channels = channels;
  // Entry rate 48000 with configuration rate 24000 keeps 48000; entry 44100 with configuration
  // 96000 becomes 96000.
  if (sample_rate != 0 && track.sample_rate != 2 * sample_rate) track.sample_rate = sample_rate;
}

// The profile, level and bit depth a video configuration states, by the
// decoders' names; the number where a code has no name.
void coded(TrackSummary& track, std::span<const Field> fields) {
  track.profile = text(fields, "profile_name");
  // The number is written only when the field is present, so a profile that is not stated stays
  // empty instead of "0".
  if (track.profile.empty() && field(fields, "profile")) track.profile = std::to_string(number(fields, "profile"));
  track.level = text(fields, "level_name");
  if (track.level.empty() && field(fields, "level")) track.level = std::to_string(number(fields, "level"));
  // The depth is kept unless the configuration states one.
  if (field(fields, "bit_depth")) track.bit_depth = number(fields, "bit_depth");
}

// A colour code point by the name its decoder gave it (primaries_name, ...),
// else its number.
std::string code_name(std::span<const Field> fields, const std::string& code) {
  const std::string name = text(fields, code + "_name");
  // The code "primaries" is looked up as "primaries_name" first; with neither field present the
  // result is "0".
  return name.empty() ? std::to_string(number(fields, code)) : name;
}

// Formats whose samples are the sound itself: the entry's sample size is their depth.
bool uncompressed(const FourCC& format) {
  constexpr std::array<FourCC, 9> PCM = {type_of("raw "), type_of("twos"), type_of("sowt"),
                                         type_of("in24"), type_of("in32"), type_of("fl32"),
                                         type_of("fl64"), type_of("lpcm"), type_of("NONE")};
  // The compared FourCCs are the format bytes, trailing space included, as in "raw ".
  return std::find(PCM.begin(), PCM.end(), format) != PCM.end();
}

// A header's duration of all ones, in 32 or 64 bits, says it is not known
// (an image sequence that loops forever writes it): 0, as when not stated.
std::uint64_t known_duration(std::uint64_t duration) {
  // 0xFFFFFFFF or 0xFFFFFFFFFFFFFFFF gives 0; any other value passes through unchanged.
  return duration == UINT32_MAX || duration == UINT64_MAX ? 0 : duration;
}

// The channels of an MPEG-4 audio channel configuration: 7 is 7.1, and 11 to
// 14 are layouts added later (0: stated in the stream, not here).
std::uint64_t aac_channels(std::uint64_t configuration) {
  constexpr std::array<std::uint8_t, 15> CHANNELS = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};
  // Configurations past the table's 15 entries give 0, the same value as one whose layout is
  // stated in the stream.
  return configuration < CHANNELS.size() ? CHANNELS[static_cast<std::size_t>(configuration)] : 0;
}

}  // namespace

// Every stated value must match the first, either as the same text or as the same instant once
// both are parsed.
bool Fact::agrees() const {
  for (const Stated& s : stated) {
    // Identical text agrees without parsing, so repeated non-date values such as names agree.
    if (s.value == stated.front().value) continue;
    const auto a = instant(s.value);
    const auto b = instant(stated.front().value);
    // A value ending 12:00:00+02:00 and one ending 10:00:00Z on the same day agree; differing text
    // where either side fails to parse does not.
    if (!a || !b || *a != *b) return false;
  }
  // No statements, or just one, always agree.
  return true;
}

namespace {
void append_box_name(std::string& out, const FourCC& type) {
  for (const std::uint8_t b : type) {
    // The byte 0xA9 that starts many iTunes tag names is written as the two UTF-8 bytes of '©';
    // any other unprintable byte becomes '?'.
    if (b == 0xA9) out += "\xC2\xA9";
    else out += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '?';
  }
}
}  // namespace

// One box type as text, with the same escaping as a path.
std::string box_name(const FourCC& type) {
  std::string out;
  append_box_name(out, type);
  return out;
}

// Made for most boxes a file has: one string, grown once.
std::string path_text(std::span<const FourCC> path) {
  std::string out;
  // Five bytes per type: four characters and a '/'. A '©' name needs one more byte and grows the
  // string once.
  out.reserve(path.size() * 5);
  for (const FourCC& type : path) {
    // No leading slash: {moov, trak, mdia} gives "moov/trak/mdia".
    if (!out.empty()) out += '/';
    append_box_name(out, type);
  }
  return out;
}

Summary SummaryCollector::take() {
  // A pending Exif item and the primary image's properties are resolved before the summary is
  // moved out, since both read state that is cleared below.
  end_exif();
  resolve_photo();
  Summary out = std::move(summary_);
  // A failed file keeps the health file_failed wrote and gets no verdict.
  if (!out.error) {
    out.verdict = problems_.take();
    out.health = verdict_words(out.path, out.verdict);
  }
  // The collector's per-file photo, edit and chapter state is cleared here. The track state is
  // reset by file_opened.
  summary_ = {};
  properties_.clear();
  associations_.clear();
  ipma_depth_.reset();
  elst_depth_.reset();
  chpl_depth_.reset();
  exif_.reset();
  xmp_path_.clear();
  return out;
}

// A box of a top-level meta: an item property (in ipco) or the associations.
void SummaryCollector::photo_box(const BoxRecord& box, Bytes head) {
  // Every child of ipco is a property, whatever the listing shows it as: they
  // are numbered in order.
  if (box.path.size() == 4 && box.path[0] == type_of("meta") && box.path[1] == type_of("iprp") &&
      box.path[2] == type_of("ipco")) {
    // Up to 16 bytes of the property's payload are kept: enough for the codec string builders and
    // irot's angle byte.
    const auto kept = static_cast<std::ptrdiff_t>(std::min<std::size_t>(head.size(), 16));
    // Properties are numbered by arrival, so the nth child of ipco is entry n - 1. resolve_photo
    // relies on this order.
    properties_.push_back({box.type, {path_text(box.path), box.offset}, {head.begin(), head.begin() + kept}});
  }
  // The depth of meta/iprp/ipma is recorded so that entries one level deeper are read as
  // associations.
  if (box.type == type_of("ipma") && box.path.size() == 3) ipma_depth_ = box.depth;
}

// An entry under a top-level meta: an ipma association, or a line of the item table.
void SummaryCollector::photo_entry(const EntryRecord& entry) {
  const std::span<const Field> fields(entry.fields);
  // An association line carries the item and its property list as text, for example "1 2 5".
  if (ipma_depth_ && entry.depth == *ipma_depth_ + 1 && field(fields, "properties")) {
    associations_.emplace_back(number(fields, "item"), text(fields, "properties"));
    return;
  }
  // Depth-2 lines that follow an Exif or XMP item line belong to that item's block, not to the
  // item table.
  if (entry.depth == 2 && exif_) return exif_line(entry);
  if (entry.depth == 2 && !xmp_path_.empty()) return xmp_line(entry);
  const Field* primary = field(fields, "primary");
  // Only depth-1 item table lines that carry both primary and item_type describe an item.
  if (entry.depth != 1 || primary == nullptr || !field(fields, "item_type")) return;
  // A new item line ends the previous Exif block's lines, so its facts are committed first.
  end_exif();
  if (!summary_.photo) summary_.photo.emplace();
  PhotoSummary& photo = *summary_.photo;
  const std::string type = text(fields, "item_type");
  const std::string references = text(fields, "references");
  const Source at{"meta/item " + std::to_string(number(fields, "item")), entry.offset};
  // Starts collecting the Exif block's date and position. exif_line and xmp_line depend on this
  // state.
  if (type == "Exif") exif_ = ExifItem{at.path, {}, {}, {}, {}, {}, {}, {}};
  // The XMP path is cleared on every item line and set only for an RDF/XML mime item, so XMP lines
  // never attach to a later item.
  xmp_path_.clear();
  if (type == "mime" && text(fields, "content_type") == "application/rdf+xml") xmp_path_ = at.path;
  constexpr std::string_view IMAGES[] = {"hvc1", "av01", "avc1", "jpeg", "grid", "iden", "iovl",
                                         "unci", "j2k1", "vvc1"};
  // Image item types only; Exif, mime and other metadata items are not counted as images.
  if (std::find(std::begin(IMAGES), std::end(IMAGES), type) != std::end(IMAGES)) ++photo.images;
  if (type == "grid") ++photo.grids;
  // Counts references such as "thmb:1"; an item that is both a thumbnail and auxiliary is counted
  // in both.
  if (references.find("thmb:") != std::string::npos) ++photo.thumbnails;
  if (references.find("auxl:") != std::string::npos) ++photo.auxiliary;
  if (type == "Exif") photo.exif.push_back(at);
  if (type == "mime" && text(fields, "content_type") == "application/rdf+xml") photo.xmp.push_back(at);
  // The first item flagged primary wins. Item number 0 is never recorded, because 0 here means no
  // primary yet.
  if (primary->boolean && photo.primary == 0) {
    photo.primary = number(fields, "item");
    photo.primary_at = at;
    photo.width = number(fields, "width");
    photo.height = number(fields, "height");
  }
}

// A line of an Exif item's block: the device, the position and the date it
// states, each from the tag's entry ("meta/item 2/IFD0/Make" at the entry).
void SummaryCollector::exif_line(const EntryRecord& entry) {
  const std::span<const Field> fields(entry.fields);
  const std::string ifd = text(fields, "ifd");
  const std::string name = text(fields, "name");
  // Lines without a tag name, or that the decoder marked with a problem, state nothing.
  if (name.empty() || field(fields, "problem")) return;
  // The source names the tag itself, as in "meta/item 2/IFD0/Make".
  const Source at{exif_->path + "/" + ifd + "/" + name, entry.offset};
  const std::string value = text(fields, "text");
  if (ifd == "IFD0" || ifd == "ExifIFD") {
    Fact* fact = nullptr;
    if (name == "Make") fact = &summary_.make;
    else if (name == "Model") fact = &summary_.model;
    else if (name == "Software") fact = &summary_.software;
    else if (name == "LensModel") fact = &summary_.lens;
    // Only the four device tags become facts, and an empty value is not added.
    if (fact != nullptr && !value.empty()) fact->add(value, at);
    // "YYYY:MM:DD HH:MM:SS" as a date the other stores' compare with; its
    // zone, when the block gives it, follows.
    if (ifd == "ExifIFD" && name == "DateTimeOriginal" && value.size() >= 19 && value[4] == ':' &&
        value[7] == ':' && value.substr(0, 4) != "0000") {
      // Colons become dashes and the space becomes 'T': a value at 10:00:00 becomes
      // "YYYY-MM-DDT10:00:00".
      exif_->date = value.substr(0, 4) + "-" + value.substr(5, 2) + "-" + value.substr(8, 2) + "T" +
                    value.substr(11, 8);
      exif_->date_at = at;
    }
    // Exactly six characters with a sign, such as "+09:00"; end_exif appends it to the date.
    if (ifd == "ExifIFD" && name == "OffsetTimeOriginal" && value.size() == 6 &&
        (value[0] == '+' || value[0] == '-')) {
      exif_->zone = value;
    }
    return;
  }
  // Other IFDs, such as thumbnail IFDs, are ignored.
  if (ifd != "GPS") return;
  const Source gps{exif_->path + "/GPS", entry.offset};
  if (name == "GPSLatitude") exif_->latitude = decimal(text(fields, "degrees"));
  if (name == "GPSLongitude") exif_->longitude = decimal(text(fields, "degrees"));
  if (name == "GPSAltitude") exif_->altitude = decimal(text(fields, "metres"));
  // The position's source is the first latitude or longitude line; altitude alone does not set it.
  if (!exif_->gps && (name == "GPSLatitude" || name == "GPSLongitude")) exif_->gps = gps;
}

// A property of an XMP item: the descriptive tags by their names, the first
// of a list (dc:title's default language comes first).
void SummaryCollector::xmp_line(const EntryRecord& entry) {
  const std::span<const Field> fields(entry.fields);
  const std::string name = text(fields, "property");
  const std::string value = text(fields, "text");
  if (name.empty() || value.empty() || field(fields, "problem")) return;
  // A list property is read only from its first item; a line without an item field is taken as it
  // is.
  if (field(fields, "item") != nullptr && number(fields, "item") != 1) return;
  Fact* fact = nullptr;
  if (name == "dc:title") fact = &summary_.title;
  else if (name == "dc:creator") fact = &summary_.artist;
  else if (name == "dc:description") fact = &summary_.comment;
  else if (name == "xmp:CreatorTool") fact = &summary_.software;
  else if (name == "xmp:CreateDate" || name == "photoshop:DateCreated") fact = &summary_.created;
  // The source path is the XMP item's path plus the property name, with the entry's offset.
  if (fact != nullptr) fact->add(value, {xmp_path_ + "/" + name, entry.offset});
}

// The Exif item's last line is in: its date and position, when whole.
void SummaryCollector::end_exif() {
  if (!exif_) return;
  // The item is moved out and the optional reset first, so a later call does nothing until a new
  // Exif item starts.
  ExifItem item = std::move(*exif_);
  exif_.reset();
  // The zone, when stated, is appended directly: "...T10:00:00" + "+09:00" becomes an instant with
  // an offset.
  if (!item.date.empty()) summary_.created.add(item.date + item.zone, item.date_at);
  // A position needs both coordinates and the GPS source; altitude is optional.
  if (!item.latitude || !item.longitude || !item.gps) return;
  // number_text trims zeros, so 35.500000 and 139.250000 give "35.5, 139.25".
  std::string words = number_text(*item.latitude, 6) + ", " + number_text(*item.longitude, 6);
  if (item.altitude) words += ", " + number_text(*item.altitude, 3) + " m";
  summary_.position.add(words, *item.gps);
  // The first store to state coordinates keeps the numeric latitude, longitude and altitude; later
  // ones only add text to the position fact.
  if (!summary_.latitude) {
    summary_.latitude = item.latitude;
    summary_.longitude = item.longitude;
    summary_.altitude = item.altitude;
  }
}

// The primary image's codec string and rotation, from the properties ipma gives it.
void SummaryCollector::resolve_photo() {
  // Without a primary item no property applies to anything, so nothing is resolved.
  if (!summary_.photo || summary_.photo->primary == 0) return;
  PhotoSummary& photo = *summary_.photo;
  for (const auto& [item, list] : associations_) {
    if (item != photo.primary) continue;
    std::size_t pos = 0;
    while (pos < list.size()) {
      // The list is split on spaces; the last token ends at the string's end, and pos then steps
      // past it to end the loop.
      const std::size_t end = std::min(list.find(' ', pos), list.size());
      std::uint64_t index = 0;
      // A token's leading digits are its index; anything after them is ignored, and a token with
      // no digit gives 0.
      for (std::size_t i = pos; i < end && list[i] >= '0' && list[i] <= '9'; ++i) {
        index = index * 10 + static_cast<std::uint64_t>(list[i] - '0');
      }
      pos = end + 1;
      // Indexes are 1-based: 0, or one beyond the properties seen, is skipped without effect.
      if (index == 0 || index > properties_.size()) continue;
      const Property& property = properties_[static_cast<std::size_t>(index - 1)];
      const Bytes head(property.head);
      if (property.type == type_of("hvcC")) {
        // The image's codec strings use fixed formats (hvc1, av01, avc1), since an image item has
        // no sample entry.
        photo.codec_string = hevc_codec_string(type_of("hvc1"), head);
      } else if (property.type == type_of("av1C")) {
        photo.codec_string = av1_codec_string(head);
      } else if (property.type == type_of("avcC")) {
        photo.codec_string = avc_codec_string(type_of("avc1"), head);
      } else if (property.type == type_of("irot") && !head.empty()) {
        // Only the low two bits count, in quarter turns: 0 gives 0, 1 gives 270, 2 gives 180 and 3
        // gives 90.
        photo.rotation = (360 - (head[0] & 3u) * 90u) % 360;
        photo.rotation_at = property.source;
        // The rotation's source is kept apart from codec_at, which is only for codec properties.
        continue;
      } else {
        continue;
      }
      photo.codec_at = property.source;
    }
    // Only the first association for the primary item is read.
    break;
  }
}

void SummaryCollector::file_opened(std::string_view path) {
  // Clears the previous file's summary, then sets the state that tells what the following records
  // belong to.
  summary_ = {};
  summary_.path = path;
  problems_.file_opened(path);
  in_track_ = false;
  stsd_depth_.reset();
  fragment_track_ = 0;
}

void SummaryCollector::file_read(std::string_view path, std::uint64_t size) {
  summary_.size = size;
  problems_.file_read(path, size);
}

void SummaryCollector::read_tables(ByteSource& file) {
  // The problem collector reads the tables first, so the verdict sees the same tables that are
  // summed here.
  problems_.read_tables(file);  // the health is --check's verdict, tables included
  for (TrackSummary& track : summary_.tracks) {
    // Each table is read from the file at the offset and length that tables.note recorded during
    // the walk. Nothing is kept when a table is cut short.
    if (track.tables.stts) track.times = time_sums(file, *track.tables.stts);
    if (track.tables.sizes) track.sizes = size_sums(file, *track.tables.sizes);
  }
}

void SummaryCollector::file_failed(std::string_view, std::string_view error) {
  // Setting error makes take skip the verdict and makes kind_of report "unreadable".
  summary_.error = std::string(error);
  summary_.health = "unreadable: " + std::string(error);
}

// Linear search returning the first track with that id, or nullptr when no trak has stated it yet.
TrackSummary* SummaryCollector::track_with(std::uint64_t id) {
  for (TrackSummary& track : summary_.tracks) {
    if (track.id == id) return &track;
  }
  return nullptr;
}

// Every box: the layout facts of the top level, and the end of a sample description.
void SummaryCollector::box_seen(const BoxRecord& box) {
  // Any box ends a chapter list's entries, since those entries directly follow their chpl.
  chpl_depth_.reset();
  if (box.depth == 0) {  // the lines of a meta's items end with it
    end_exif();
    xmp_path_.clear();
  }
  // A box at the depth of stsd or shallower lies outside it, so later entries are not sample
  // entries. elst works the same way.
  if (stsd_depth_ && box.depth <= *stsd_depth_) stsd_depth_.reset();
  if (elst_depth_ && box.depth <= *elst_depth_) elst_depth_.reset();
  // Padding is counted at any depth; only the checks below are limited to the top level.
  if (box.type == type_of("free") || box.type == type_of("skip")) {
    summary_.padding_bytes += box.size;
    summary_.padding.push_back({path_text(box.path), box.offset});
  }
  // Only top-level boxes describe the file's layout.
  if (box.depth != 0) return;
  const Source source{path_text(box.path), box.offset};
  if (box.type == type_of("mdat")) {
    summary_.media_bytes += box.size;
    if (!summary_.first_mdat) summary_.first_mdat = source;
  } else if (box.type == type_of("moov") && !box.ignored && !summary_.moov) {
    summary_.moov = source;
  } else if (box.type == type_of("moof")) {
    ++summary_.fragments;
    if (!summary_.first_moof) summary_.first_moof = source;
  } else if (box.type == type_of("sidx")) {
    summary_.sidx.push_back(source);
  } else if (box.type == type_of("mfra")) {
    // A later mfra replaces an earlier one.
    summary_.mfra = source;
  } else if (box.type == type_of("meta")) {
    // Any top-level meta turns on the photo handling for every later record of the file.
    summary_.image_items = true;
  }
}

void SummaryCollector::container(const BoxRecord& box, bool skips_vfh) {
  problems_.container(box, skips_vfh);
  box_seen(box);
  // A container has no payload of its own, so its property entry keeps no head bytes.
  if (summary_.image_items) photo_box(box, {});
  // A depth-1 trak starts a new track that later records fill in; any other box at depth 0 or 1
  // ends the current track.
  if (box.type == type_of("trak") && box.depth == 1 && !box.ignored) {
    summary_.tracks.emplace_back();
    in_track_ = true;
  } else if (box.depth <= 1) {
    in_track_ = false;
  }
  // The track id is cleared until the fragment's tfhd names one, so truns do not carry over from
  // the previous fragment.
  if (box.type == type_of("traf")) fragment_track_ = 0;
}

void SummaryCollector::leaf(const BoxRecord& box, const ByteRun& payload) {
  problems_.leaf(box, payload);
  box_seen(box);
  if (summary_.image_items) photo_box(box, payload.bytes);
  // A voice memo's recording date: moov/udta/date, an ISO 8601 text, whole.
  if (box.type == type_of("date") && box.path.size() == 3 && box.path[0] == type_of("moov") &&
      box.path[1] == type_of("udta") && box.size >= box.header_length &&
      payload.bytes.size() == box.size - box.header_length) {
    const std::string_view date(reinterpret_cast<const char*>(payload.bytes.data()), payload.bytes.size());
    // The text must parse as an instant and contain only printable characters without spaces, so
    // padded or binary payloads are skipped.
    if (instant(date) && std::all_of(date.begin(), date.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
      summary_.date.add(std::string(date), {path_text(box.path), box.offset});
    }
  }
}

void SummaryCollector::decoded(const BoxRecord& box, std::span<const DecodedValue> values) {
  problems_.decoded(box, values);
  box_seen(box);
  // Records at depth 0 or 1 whose path has no trak end the current track.
  if (box.depth <= 1 && !in_path(box.path, type_of("trak"))) in_track_ = false;
  const std::span<const Field> fields = first_fields(values);
  const Source source{path_text(box.path), box.offset};
  const FourCC& type = box.type;
  // Under a top-level meta, once image items are on, boxes feed only the photo state and nothing
  // below.
  if (!box.path.empty() && box.path[0] == type_of("meta") && summary_.image_items) {
    photo_box(box, values.empty() ? Bytes() : values.front().head);
    return;
  }
  // Only the first chpl is counted; its entries follow at the next depth (see entry).
  if (type == type_of("chpl") && !summary_.chapter_list) {
    summary_.chapters = number(fields, "count");
    summary_.chapter_list = source;
    chpl_depth_ = box.depth;
    return;
  }
  // Any box with udta among its ancestors is a tag. loci is renamed so that tagged reads it as a
  // position.
  if (box.path.size() >= 2 && in_path(box.path.first(box.path.size() - 1), type_of("udta"))) {
    // A text of the user data: ©nam, titl, ©xyz, loci, ...
    tagged(type == type_of("loci") ? "position" : box_name(type),
           std::vector<Field>(fields.begin(), fields.end()), source);
    return;
  }
  // The first ftyp or styp at the top level fixes the brands; a styp marks the file as a segment.
  if ((type == type_of("ftyp") || type == type_of("styp")) && box.depth == 0 && !summary_.brands) {
    summary_.segment = type == type_of("styp");
    summary_.major = text(fields, "major");
    summary_.minor = number(fields, "minor");
    if (const Field* f = field(fields, "compatible")) {
      for (const FourCC& brand : f->types) summary_.compatible.push_back(type_text(brand));
    }
    summary_.brands = source;
    return;
  }
  // The first mvhd with decoded fields sets the movie timescale that tkhd and mehd durations are
  // measured in.
  if (type == type_of("mvhd") && !summary_.mvhd && !fields.empty()) {
    summary_.mvhd = source;
    summary_.movie_timescale = number(fields, "timescale");
    summary_.movie_duration = known_duration(number(fields, "duration"));
    // A date of 0 is no date: its field is `unset`, or an epoch where a writer spelled it so.
    const Field* stated = field(fields, "created");
    const std::string created = text(fields, "created");
    // The created date must be present, not unset, not empty and not an epoch.
    if (stated != nullptr && stated->kind != Field::Kind::unset && !created.empty() && !unset_date(created)) {
      summary_.created.add(created, source);
    }
    return;
  }
  // A mehd is used only when it states a fragment duration, which is measured in mvhd's timescale.
  if (type == type_of("mehd") && !summary_.mehd && field(fields, "fragment_duration")) {
    summary_.mehd = source;
    summary_.fragment_duration = number(fields, "fragment_duration");
    return;
  }
  if (type == type_of("trex")) {
    // mvex may come before the trak it speaks of: kept until a run needs it.
    trex_.push_back({number(fields, "track"), number(fields, "duration"), number(fields, "size")});
    if (TrackSummary* track = track_with(number(fields, "track"))) {
      track->trex_duration = number(fields, "duration");
      track->trex_size = number(fields, "size");
    }
    return;
  }
  // A tfhd's defaults apply to every trun that follows until the next tfhd; 0 means not stated.
  if (type == type_of("tfhd")) {
    fragment_track_ = number(fields, "track");
    fragment_duration_ = number(fields, "duration");
    fragment_size_ = number(fields, "size");
    return;
  }
  if (type == type_of("trun")) {
    TrackSummary* track = track_with(fragment_track_);
    if (track == nullptr) return;
    const std::uint64_t samples = number(fields, "samples");
    track->fragment_samples += samples;
    // Fills the track's trex defaults from the kept list when they were not known when trex
    // arrived; a track with either default set keeps it.
    for (const auto& [id, duration, size] : trex_) {
      if (id != track->id || track->trex_duration != 0 || track->trex_size != 0) continue;
      track->trex_duration = duration;
      track->trex_size = size;
    }
    const std::uint64_t default_duration =
        fragment_duration_ != 0 ? fragment_duration_ : track->trex_duration;
    const std::uint64_t default_size = fragment_size_ != 0 ? fragment_size_ : track->trex_size;
    // A run without its own duration field counts samples × default: 30 samples at 1001 ticks give
    // 30030.
    track->fragment_duration +=
        field(fields, "duration") ? number(fields, "duration") : samples * default_duration;
    track->fragment_bytes += field(fields, "size") ? number(fields, "size") : samples * default_size;
    return;
  }
  // Everything below describes the current trak and needs one to be open.
  if (!in_track_ || summary_.tracks.empty()) return;
  TrackSummary& track = summary_.tracks.back();
  if (type == type_of("tkhd")) {
    track.tkhd = source;
    track.id = number(fields, "track");
    if (const Field* f = field(fields, "enabled")) track.enabled = f->boolean;
    // The width text holds the fixed-point value, such as "1920.5"; when it does not parse, the
    // integer field is used.
    track.display_width = decimal(text(fields, "width")).value_or(static_cast<double>(number(fields, "width")));
    track.display_height = decimal(text(fields, "height")).value_or(static_cast<double>(number(fields, "height")));
    track.rotation = number(fields, "rotation");
    track.presentation_duration = known_duration(number(fields, "duration"));
    if (const Field* f = field(fields, "mirror")) track.mirror = f->boolean;
  } else if (type == type_of("mdhd")) {
    track.mdhd = source;
    track.timescale = number(fields, "timescale");
    track.media_duration = number(fields, "duration");
    track.language = text(fields, "lang");
  } else if (type == type_of("hdlr") && box.path.size() >= 2 &&
             box.path[box.path.size() - 2] == type_of("mdia")) {
    track.hdlr = source;
    track.handler = text(fields, "handler");
    track.kind = text(fields, "kind");
    track.handler_name = text(fields, "name");
  } else if (type == type_of("stsd")) {
    // Entries at the next depth are the sample entries, so the entry counter starts again for this
    // stsd.
    stsd_depth_ = box.depth;
    stsd_path_ = source.path;
    sample_entry_ = 0;
  } else if (type == type_of("elst")) {
    elst_depth_ = box.depth;
    // A new edit list starts over: the empty edits before its first real edit add to the delay
    // (see entry).
    edit_seen_ = false;
    track.edits = source;
  } else if (!values.empty() && track.tables.note({type, values.front().offset, values.front().length})) {
    // Summed after the walk, from the file (read_tables).
    if (type == type_of("stts")) track.stts = source;
    if (type == type_of("stsz") || type == type_of("stz2")) track.stsz = source;
  } else if (stsd_depth_ && sample_entry_ == 1 && !values.empty()) {
    // A box of the first sample entry: its codec configuration.
    const Bytes bytes = values.front().head;
    const FourCC format = track.format;
    std::string name, string;
    if (type == type_of("avcC")) {
      string = avc_codec_string(format, bytes);
      coded(track, fields);
      // The profile and level text come from coded, so a code without a name shows as a number, as
      // in "H.264 100@L31".
      name = "H.264 " + track.profile + "@L" + track.level;
    } else if (type == type_of("hvcC")) {
      string = hevc_codec_string(format, bytes);
      coded(track, fields);
      name = "H.265 " + track.profile + "@L" + track.level + " " + text(fields, "tier") + " tier";
    } else if (type == type_of("av1C")) {
      string = av1_codec_string(bytes);
      coded(track, fields);
      name = "AV1 " + track.profile + " level " + track.level + " " + text(fields, "tier") + " tier";
    } else if (type == type_of("esds")) {
      const std::uint64_t object = number(fields, "object_type");
      const std::uint64_t detail =
          object == 0x40 ? number(fields, "audio_object_type") : object == 0x20 ? number(fields, "profile_level") : 0;
      string = mpeg4_codec_string(format, object, detail);
      name = text(fields, "audio_object");
      if (name.empty()) name = text(fields, "object");
      configured(track, aac_channels(number(fields, "channel_config")), number(fields, "sample_rate"));
    } else if (type == type_of("dac3")) {
      name = "AC-3";
      // The LFE channel is added to the main channels: 5 channels with lfe "true" give 6.
      configured(track, number(fields, "channels") + (text(fields, "lfe") == "true" ? 1 : 0),
                 number(fields, "sample_rate"));
    } else if (type == type_of("dec3")) {
      name = "E-AC-3";
      configured(track, number(fields, "channels") + (text(fields, "lfe") == "true" ? 1 : 0),
                 number(fields, "sample_rate"));
    } else if (type == type_of("dOps")) {
      name = "Opus";
      // The sample rate passed is 0, so the entry's rate is kept.
      configured(track, number(fields, "channels"), 0);
    } else if (type == type_of("dfLa")) {
      name = "FLAC";
      configured(track, number(fields, "channels"), number(fields, "sample_rate"));
      track.bit_depth = number(fields, "bits_per_sample");
    } else if (type == type_of("alac")) {
      name = "ALAC";
      track.bit_depth = number(fields, "bit_depth");
    } else if (type == type_of("colr") || type == type_of("vpcC")) {
      // The first colr that states code points (an ICC profile states none),
      // over the vpcC's; a second colr does not override the first.
      const bool from_config = track.colour && track.colour->path.ends_with("vpcC");
      // Taken when no colour is known yet, or when a colr follows a vpcC, so the first colr wins
      // over vpcC and over any later colr.
      if (field(fields, "primaries") && (!track.colour || (type == type_of("colr") && from_config))) {
        track.primaries = code_name(fields, "primaries");
        track.transfer = code_name(fields, "transfer");
        track.matrix = code_name(fields, "matrix");
        track.colour = source;
      }
      // A colr only states colour, so the codec string and name stay as they are.
      if (type == type_of("colr")) return;
      string = vp9_codec_string(format, bytes);
      coded(track, fields);
      // The same builder serves VP8 and VP9; the name is chosen by the entry's format.
      name = (format == type_of("vp08") ? "VP8 profile " : "VP9 profile ") + std::to_string(number(fields, "profile"));
    } else if (type == type_of("mdcv") || type == type_of("clli") || type == type_of("dvcC") ||
               type == type_of("dvvC") || type == type_of("dvwC")) {
      // Only where these HDR boxes are is kept; their contents are not read here.
      track.hdr.push_back(source);
      return;
    } else if (type == type_of("schm")) {
      track.scheme = text(fields, "scheme");
      track.protection = source;
      return;
    } else if (type == type_of("tenc")) {
      track.key_id = text(fields, "kid");
      return;
    } else if (type == type_of("pasp")) {
      track.h_spacing = number(fields, "h_spacing");
      track.v_spacing = number(fields, "v_spacing");
      return;
    } else if (type == type_of("frma")) {
      // frma holds the format an encrypted entry (encv, enca, ...) stands for, and it replaces the
      // entry's format.
      if (const Field* f = field(fields, "data_format"); f != nullptr && f->text.size() == 4) {
        track.format = {static_cast<std::uint8_t>(f->text[0]), static_cast<std::uint8_t>(f->text[1]),
                        static_cast<std::uint8_t>(f->text[2]), static_cast<std::uint8_t>(f->text[3])};
        // The configuration was read before the original format was known.
        const std::string original = plain_codec_string(track.format);
        // "encv.64001F" with original avc1 becomes "avc1.64001F"; a codec string without a dot
        // becomes the plain string of the original format.
        if (track.codec_string.starts_with("enc")) {
          const auto dot = track.codec_string.find('.');
          track.codec_string = dot == std::string::npos
                                   ? original
                                   : box_name(track.format) + track.codec_string.substr(dot);
        }
        // A name still taken from the encrypted format is replaced by the original format's name.
        if (track.codec_name.starts_with("enc")) track.codec_name = box_name(track.format);
      }
      return;
    } else {
      // Any other box inside the entry changes nothing.
      return;
    }
    // An empty result leaves the entry's defaults: dac3 gives no string, so "ac-3" from
    // plain_codec_string stays.
    if (!string.empty()) track.codec_string = string;
    if (!name.empty()) track.codec_name = name;
    // The configuration's source is recorded for every box that reached this point, even when it
    // gave neither a string nor a name.
    track.config = source;
  }
}

void SummaryCollector::entry(const EntryRecord& entry) {
  problems_.entry(entry);
  if (summary_.image_items) photo_entry(entry);
  // Chapter entries sit one level below chpl; an entry without a start is skipped but still ends
  // this check.
  if (chpl_depth_ && entry.depth == *chpl_depth_ + 1) {
    const std::span<const Field> fields(entry.fields);
    if (field(fields, "start")) summary_.chapter_marks.push_back({text(fields, "start"), text(fields, "title")});
    return;
  }
  if (elst_depth_ && entry.depth == *elst_depth_ + 1 && in_track_ && !summary_.tracks.empty()) {
    TrackSummary& track = summary_.tracks.back();
    const std::span<const Field> fields(entry.fields);
    const Field* empty = field(fields, "empty");
    // Empty edits before the first real edit add up to the delay; empty edits after it are
    // ignored.
    if (empty != nullptr && empty->boolean) {
      if (!edit_seen_) track.edit_delay += number(fields, "duration");
    } else if (!edit_seen_) {
      const Field* start = field(fields, "media_time");
      // Only the first real edit's media time is kept, and only as a signed number.
      if (start != nullptr && start->kind == Field::Kind::signed_number) track.edit_start = start->signed_number;
      edit_seen_ = true;
    }
    return;
  }
  // Sample entries are the direct children of the current stsd.
  if (!stsd_depth_ || entry.depth != *stsd_depth_ + 1 || summary_.tracks.empty()) return;
  // The index is kept so that decoded applies configuration boxes only under entry 1.
  sample_entry_ = entry.index;
  if (entry.index != 1) return;
  TrackSummary& track = summary_.tracks.back();
  const std::span<const Field> fields(entry.fields);
  track.entry = {stsd_path_, entry.offset};
  const Field* format = field(fields, "format");
  if (format != nullptr && format->text.size() == 4) {
    const std::string& f = format->text;
    track.format = {static_cast<std::uint8_t>(f[0]), static_cast<std::uint8_t>(f[1]),
                    static_cast<std::uint8_t>(f[2]), static_cast<std::uint8_t>(f[3])};
  }
  // The entry's path ends with its format, as in ".../stsd/avc1", or with "?"s where the bytes are
  // unprintable.
  track.entry.path += "/" + box_name(track.format);
  track.width = number(fields, "width");
  track.height = number(fields, "height");
  track.channels = number(fields, "channels");
  track.sample_rate = number(fields, "sample_rate");
  // AMR is mono; its entry's channel count is a fixed 2 that means nothing.
  if (track.format == type_of("samr") || track.format == type_of("sawb")) track.channels = 1;
  // Defaults until a configuration box, read after this entry, replaces them.
  track.codec_string = plain_codec_string(track.format);
  track.codec_name = type_text(track.format);
  if (uncompressed(track.format)) {
    // For PCM formats bits_per_channel is used before sample_size.
    track.bit_depth = field(fields, "bits_per_channel") ? number(fields, "bits_per_channel")
                                                        : number(fields, "sample_size");
  }
}

void SummaryCollector::item(const ItemRecord& item) {
  problems_.item(item);
  box_seen(item.box);
  if (item.values.empty()) return;
  Source source{path_text(item.box.path), item.box.offset};
  std::string name = box_name(item.box.type);
  // A keyed item (a mdta key) is named by its key label, and its path replaces the last step with
  // that label.
  if (item.key_index) {
    name.assign(item.key_label.begin(), item.key_label.end());
    source.path = path_text(item.box.path.first(item.box.path.size() - 1)) + "/" + name;
  }
  if (item.box.type == type_of("covr")) {
    // Each value of covr is one picture, so one covr can add several.
    for (const DecodedValue& value : item.values) {
      ++summary_.cover_art;
      std::string format = text(value.fields, "format");
      if (format.empty()) format = "data";
      // The size is added only when a width is stated: "jpeg 600x600", or just "data" when the
      // format is also unknown.
      if (number(value.fields, "width") != 0) {
        format += " " + std::to_string(number(value.fields, "width")) + "x" +
                  std::to_string(number(value.fields, "height"));
      }
      summary_.cover_formats.push_back(format);
    }
    summary_.covers.push_back(source);
    return;
  }
  // Only the first value of an item states its fact.
  tagged(name, item.values.front().fields, source);
}

// A tag of the file by its name in its store: the facts it states.
void SummaryCollector::tagged(std::string_view name, const std::vector<Field>& fields,
                              const Source& source) {
  constexpr std::string_view QUICKTIME = "com.apple.quicktime.";
  // "com.apple.quicktime.title" is matched as "title", and "com.apple.quicktime.location.ISO6709"
  // as "location.ISO6709".
  if (name.starts_with(QUICKTIME)) name.remove_prefix(QUICKTIME.size());
  std::string value = text(fields, "text");
  if (name == "position" || name == "location.ISO6709" || name == "©xyz") {
    const auto latitude = decimal(text(fields, "latitude"));
    const auto longitude = decimal(text(fields, "longitude"));
    // A position needs both coordinates; altitude is optional.
    if (!latitude || !longitude) return;
    const auto altitude = decimal(text(fields, "altitude"));
    std::string words = number_text(*latitude, 6) + ", " + number_text(*longitude, 6);
    if (altitude) words += ", " + number_text(*altitude, 3) + " m";
    summary_.position.add(words, source);
    // The first store to state coordinates keeps the numbers, as end_exif does for Exif.
    if (!summary_.latitude) {
      summary_.latitude = latitude;
      summary_.longitude = longitude;
      summary_.altitude = altitude;
    }
    return;
  }
  // A gnre without text is looked up by the genre name the decoder gave it.
  if (name == "gnre" && value.empty()) value = text(fields, "name");
  if (value.empty()) return;
  Fact* fact = nullptr;
  if (name == "©nam" || name == "titl" || name == "title" || name == "displayname") fact = &summary_.title;
  else if (name == "©ART" || name == "perf" || name == "artist") fact = &summary_.artist;
  else if (name == "©alb" || name == "albm" || name == "album") fact = &summary_.album;
  else if (name == "©day" || name == "yrrc" || name == "year") fact = &summary_.date;
  else if (name == "©gen" || name == "gnre" || name == "genre") fact = &summary_.genre;
  else if (name == "©cmt" || name == "comment") fact = &summary_.comment;
  else if (name == "©too" || name == "©enc" || name == "encoder") fact = &summary_.encoder;
  else if (name == "©mak" || name == "make") fact = &summary_.make;
  else if (name == "©mod" || name == "model") fact = &summary_.model;
  else if (name == "©swr" || name == "software") fact = &summary_.software;
  else if (name == "creationdate") fact = &summary_.created;
  // Names that match no fact state nothing.
  if (fact != nullptr) fact->add(value, source);
}

std::string kind_of(const Summary& summary) {
  // The checks run in order, so a fragmented file with video tracks is a "fragmented stream", not
  // a "movie".
  if (summary.error) return "unreadable";
  if (summary.segment) return "segment";
  if (summary.fragments > 0) return "fragmented stream";
  bool video = false, audio = false;
  for (const TrackSummary& track : summary.tracks) {
    video = video || track.handler == "vide";
    audio = audio || track.handler == "soun";
  }
  if (video) return "movie";
  if (audio) return "audio";
  // Tracks with neither video nor sound, such as only text or metadata, still count as a movie.
  if (!summary.tracks.empty()) return "movie";
  if (summary.image_items) {
    for (const std::string& brand : summary.compatible) {
      // One of these brands among the compatible brands marks a file of several images; any other
      // top-level meta gives "photo".
      if (brand == "msf1" || brand == "heis" || brand == "avis") return "image collection";
    }
    return "photo";
  }
  return "other";
}

bool visual(const TrackSummary& track) {
  return track.handler == "vide" || track.handler == "pict" || track.handler == "auxv";
}

std::optional<double> track_seconds(const TrackSummary& track, std::uint64_t movie_timescale) {
  // tkhd's duration is measured in mvhd's timescale; when either is 0, the media duration is used
  // instead.
  if (track.presentation_duration != 0 && movie_timescale != 0) {
    return static_cast<double>(track.presentation_duration) / static_cast<double>(movie_timescale);
  }
  return media_seconds(track);
}

std::optional<double> media_seconds(const TrackSummary& track) {
  if (track.timescale == 0) return std::nullopt;
  // The stts total and the fragments' total add up, since a fragmented file may also have samples
  // in moov.
  std::uint64_t ticks = track.times ? track.times->duration : 0;
  ticks += track.fragment_duration;
  // mdhd's duration is used only when no sample table or fragment gave any ticks.
  if (ticks == 0) ticks = track.media_duration;
  if (ticks == 0) return std::nullopt;
  // At a timescale of 90000, 900000 ticks give 10 seconds.
  return static_cast<double>(ticks) / static_cast<double>(track.timescale);
}

std::optional<Duration> duration_of(const Summary& summary) {
  // mvhd comes first, then mehd, then the longest fragmented track.
  if (summary.mvhd && summary.movie_timescale != 0 && summary.movie_duration != 0) {
    return Duration{static_cast<double>(summary.movie_duration) / static_cast<double>(summary.movie_timescale),
                    {*summary.mvhd}};
  }
  if (summary.mehd && summary.movie_timescale != 0 && *summary.fragment_duration != 0) {
    return Duration{static_cast<double>(*summary.fragment_duration) / static_cast<double>(summary.movie_timescale),
                    {*summary.mehd}};
  }
  // The longest track's sum over its fragments.
  std::optional<Duration> longest;
  for (const TrackSummary& track : summary.tracks) {
    if (track.fragment_duration == 0 || track.timescale == 0) continue;
    const double seconds = static_cast<double>(track.fragment_duration) / static_cast<double>(track.timescale);
    if (!longest || seconds > longest->seconds) {
      // The source is the track's mdhd, plus the first moof when there is one.
      longest = Duration{seconds, {track.mdhd}};
      if (summary.first_moof) longest->sources.push_back(*summary.first_moof);
    }
  }
  return longest;
}

std::optional<double> track_bitrate(const TrackSummary& track) {
  // The sample table's total is used first; fragment bytes count only when stsz or stz2 summed to
  // nothing.
  const std::uint64_t bytes = track.sizes && track.sizes->bytes != 0 ? track.sizes->bytes : track.fragment_bytes;
  const auto seconds = media_seconds(track);
  if (bytes == 0 || !seconds || *seconds <= 0) return std::nullopt;
  // Bits per second: 1250000 bytes over 10 seconds give 1000000.
  return static_cast<double>(bytes) * 8 / *seconds;
}

std::optional<FrameRate> frame_rate(const TrackSummary& track) {
  if (!visual(track) || track.timescale == 0) return std::nullopt;
  const double scale = static_cast<double>(track.timescale);
  if (track.times && track.times->samples != 0 && track.times->duration != 0) {
    const TimeSums& t = *track.times;
    // A sample of no duration (often the last) bounds nothing: the average alone.
    if (t.shortest == 0) return FrameRate{0, static_cast<double>(t.samples) * scale / static_cast<double>(t.duration), 0};
    // The longest sample gives the lowest rate and the shortest gives the highest: timescale 30000
    // with 1001-tick samples gives 29.97 for all three.
    return FrameRate{scale / static_cast<double>(t.longest),
                     static_cast<double>(t.samples) * scale / static_cast<double>(t.duration),
                     scale / static_cast<double>(t.shortest)};
  }
  if (track.fragment_samples != 0 && track.fragment_duration != 0) {
    // Runs give no sample's own duration here: the average alone.
    return FrameRate{0, static_cast<double>(track.fragment_samples) * scale /
                            static_cast<double>(track.fragment_duration), 0};
  }
  return std::nullopt;
}

std::uint64_t sample_count(const TrackSummary& track) {
  // Sample table samples and fragment samples add up, as in media_seconds.
  return (track.times ? track.times->samples : 0) + track.fragment_samples;
}

std::optional<bool> streamable(const Summary& summary) {
  // Without a moov there is no answer; a moov with no mdat is streamable.
  if (!summary.moov) return std::nullopt;
  if (!summary.first_mdat) return true;
  return summary.moov->offset < summary.first_mdat->offset;
}

std::string clock_text(double seconds) {
  // Rounded to whole milliseconds before splitting: 3725.5 seconds gives "1:02:05.500". Hours have
  // no upper bound.
  const auto millis = static_cast<std::uint64_t>(std::llround(seconds * 1000));
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(millis / 3600000),
                static_cast<unsigned long long>(millis / 60000 % 60),
                static_cast<unsigned long long>(millis / 1000 % 60),
                static_cast<unsigned long long>(millis % 1000));
  return text;
}

std::string number_text(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out(text);
  // Zeros are trimmed only after a decimal point: 35.500000 gives "35.5", 2.000 gives "2", and
  // "100" keeps its zeros.
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // A small negative value that rounds to zero, such as -0.0000001 at six decimals, would print
  // "-0".
  if (out == "-0") out = "0";
  return out;
}

}  // namespace boxwalk

// rules.cpp: the conformance rules, each kept to the facts it needs.
#include "rules/rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <map>
#include <set>
#include <utility>

#include "text/preview.h"
#include "walk/box_types.h"
#include "tables/track_tables.h"

namespace boxwalk {

namespace {

// Checks a walked ISO media file against conformance rules and collects findings. RuleChecker is
// fed by walk callbacks (container, leaf, decoded, entry, item, key, report) in file order.
// box_seen keeps a stack of open containers in open_ and closes each one when a box at its level
// or above arrives, checking the placement, once-only and required-children tables on the way,
// while facts about tracks, fragments, items and metadata gather in members. read_tables then
// reads the sample tables, chunks, grid items and Exif/XMP blocks from the ByteSource. take closes
// what is still open, runs evaluate over everything gathered, and returns the findings capped per
// rule and sorted by offset, then resets the checker.
constexpr FourCC TOP{};  // the parent of a top-level box

// Linear search that returns the first field with that name, so a duplicate name resolves to its
// earliest field; nullptr when no field matches.
const Field* field(std::span<const Field> fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Only number and signed_number fields give a value; a negative signed value is cast, so -1 comes
// back as 2^64-1. An absent field or any other kind gives nullopt.
std::optional<std::uint64_t> number(std::span<const Field> fields, std::string_view name) {
  const Field* f = field(fields, name);
  if (f == nullptr) return std::nullopt;
  if (f->kind == Field::Kind::number) return f->number;
  if (f->kind == Field::Kind::signed_number) return static_cast<std::uint64_t>(f->signed_number);
  return std::nullopt;
}

// Returns the field's text whatever its kind, and an empty string when the field is absent.
std::string text(std::span<const Field> fields, std::string_view name) {
  const Field* f = field(fields, name);
  return f == nullptr ? std::string() : f->text;
}

// Pads a short text with spaces and drops anything past four characters: "vid" becomes "vid " and
// "avc1x" becomes "avc1"; an empty text gives four spaces.
FourCC code(std::string_view text) {
  FourCC type{' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) type[i] = static_cast<std::uint8_t>(text[i]);
  return type;
}

// The numbers of a list as the decoders write it: "2 3", "2,3", "1* 2 3*" (an
// asterisk after a number marks it, `marked`).
std::vector<std::pair<std::uint64_t, bool>> numbers_in(std::string_view list) {
  // Every non-digit is skipped, so a sign is lost ("-5" yields 5) and any separator works. Trace
  // of "1* 2 3*": (1, marked), (2, not), (3, marked).
  std::vector<std::pair<std::uint64_t, bool>> out;
  std::size_t i = 0;
  while (i < list.size()) {
    if (list[i] < '0' || list[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    // The first character is a digit, so the only possible failure is a value too large for 64
    // bits; then end still points past the digits.
    const auto [end, error] = std::from_chars(list.data() + i, list.data() + list.size(), value);
    i = static_cast<std::size_t>(end - list.data());
    // An overflowing number is dropped, and scanning resumes after its digits.
    if (error != std::errc()) continue;
    const bool marked = i < list.size() && list[i] == '*';
    out.emplace_back(value, marked);
  }
  return out;
}

// A number field is one ID; a text field is parsed as a list with its asterisk marks thrown away;
// a null field gives no IDs.
std::vector<std::uint64_t> ids_of(const Field* f) {
  std::vector<std::uint64_t> ids;
  if (f == nullptr) return ids;
  if (f->kind == Field::Kind::number) return {f->number};
  for (const auto& [id, marked] : numbers_in(f->text)) ids.push_back(id);
  return ids;
}

std::string name(const FourCC& type) { return type_text(type); }

std::string n(std::uint64_t value) { return std::to_string(value); }

bool has(std::span<const FourCC> types, const FourCC& type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// A date as writers put one in metadata: a year, then optionally the month and
// the day ("2024", "2024-01", "2024-01-02"), a time after "T" or a space
// ("hh:mm", ":ss", a fraction) and a zone ("Z", "+01:00", "+0100", "-05").
bool date_parses(std::string_view t) {
  // Position in t shared by the lambdas below; each successful read advances it, and each stage
  // returns true once the text is used up.
  std::size_t at = 0;
  // Reads exactly `count` digits and checks their value against the range; fewer than `count`
  // characters left, or a non-digit, fails. at <= t.size() holds throughout, so the subtraction
  // cannot wrap.
  const auto digits = [&](std::size_t count, int lowest, int highest) {
    if (t.size() - at < count) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = t[at + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at += count;
    return value >= lowest && value <= highest;
  };
  // Consumes one expected character, failing without moving on a mismatch or at the end.
  const auto next = [&](char c) {
    if (at >= t.size() || t[at] != c) return false;
    ++at;
    return true;
  };
  const auto done = [&] { return at == t.size(); };
  // Any four digits make a year; "2024" alone parses.
  if (!digits(4, 0, 9999)) return false;
  if (done()) return true;
  // A month outside 01-12 fails: "2024-13" returns false.
  if (!next('-') || !digits(2, 1, 12)) return false;
  if (done()) return true;
  if (!next('-') || !digits(2, 1, 31)) return false;
  if (done()) return true;
  // A date followed by anything must continue with a time, after "T" or a space.
  if (!next('T') && !next(' ')) return false;
  // Hours and minutes are both needed, so "2024-01-02T10" fails while "2024-01-02T10:30" passes.
  if (!digits(2, 0, 23) || !next(':') || !digits(2, 0, 59)) return false;
  if (next(':')) {
    if (!digits(2, 0, 60)) return false;  // a leap second
    // A fraction needs at least one digit: "10:30:15." fails, "10:30:15.5" passes.
    if (next('.')) {
      const std::size_t fraction = at;
      while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
      if (at == fraction) return false;
    }
  }
  if (done()) return true;
  // "Z" must be the last character; "2024-01-02T10:30Z" passes.
  if (next('Z')) return done();
  if (!next('+') && !next('-')) return false;
  // A zone of hours only, as in "-05", is accepted by the next line.
  if (!digits(2, 0, 23)) return false;
  if (done()) return true;
  // The colon is optional (its result is ignored), so "+01:00" and "+0100" both need two minute
  // digits and nothing after them; "+01:" fails.
  next(':');
  return digits(2, 0, 59) && done();
}

// A text of the file as a finding shows it: quoted, on one line, cut as a
// preview is (or in hex when it is not UTF-8).
std::string shown(std::string_view text) {
  // The text's bytes are handed to preview_payload unchanged, which decides the quoting, cutting
  // and hex form.
  return preview_payload(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The text of a text value (type 1), without the NULs some writers end it with.
std::optional<std::string_view> text_value(const DataValue& data) {
  // Only type indicator 1 is read as text; other types give nullopt. Trailing NULs are stripped,
  // so "2024\0\0" becomes "2024"; the view points into the value's own bytes.
  if (data.type_indicator != 1) return std::nullopt;
  std::string_view t(reinterpret_cast<const char*>(data.value.bytes.data()), data.value.bytes.size());
  while (!t.empty() && t.back() == '\0') t.remove_suffix(1);
  return t;
}

// Where a box may lie: its type and the types of the boxes allowed to hold it
// (TOP: the file itself).
struct Placement {
  // The box type the rule is about; types absent from the table are not checked for placement.
  FourCC type;
  // Both allowed parents; a box with only one allowed parent repeats it, and box_seen names only
  // the first in its message.
  std::array<FourCC, 2> parents;
};
// Checked in box_seen against the box's immediate parent; dinf, for example, may lie in minf or in
// meta.
constexpr Placement PLACEMENTS[] = {
    {"ftyp"_4cc, {TOP, TOP}},   {"moov"_4cc, {TOP, TOP}},   {"moof"_4cc, {TOP, TOP}},
    {"mfra"_4cc, {TOP, TOP}},   {"mvhd"_4cc, {"moov"_4cc, "moov"_4cc}},
    {"trak"_4cc, {"moov"_4cc, "moov"_4cc}},                 {"mvex"_4cc, {"moov"_4cc, "moov"_4cc}},
    {"trex"_4cc, {"mvex"_4cc, "mvex"_4cc}},                 {"mehd"_4cc, {"mvex"_4cc, "mvex"_4cc}},
    {"tkhd"_4cc, {"trak"_4cc, "trak"_4cc}},                 {"tref"_4cc, {"trak"_4cc, "trak"_4cc}},
    {"edts"_4cc, {"trak"_4cc, "trak"_4cc}},                 {"mdia"_4cc, {"trak"_4cc, "trak"_4cc}},
    {"elst"_4cc, {"edts"_4cc, "edts"_4cc}},                 {"mdhd"_4cc, {"mdia"_4cc, "mdia"_4cc}},
    {"minf"_4cc, {"mdia"_4cc, "mdia"_4cc}},                 {"stbl"_4cc, {"minf"_4cc, "minf"_4cc}},
    {"dinf"_4cc, {"minf"_4cc, "meta"_4cc}},                 {"dref"_4cc, {"dinf"_4cc, "dinf"_4cc}},
    {"stsd"_4cc, {"stbl"_4cc, "stbl"_4cc}},                 {"stts"_4cc, {"stbl"_4cc, "stbl"_4cc}},
    {"ctts"_4cc, {"stbl"_4cc, "stbl"_4cc}},                 {"stsc"_4cc, {"stbl"_4cc, "stbl"_4cc}},
    {"stsz"_4cc, {"stbl"_4cc, "stbl"_4cc}},                 {"stz2"_4cc, {"stbl"_4cc, "stbl"_4cc}},
    {"stco"_4cc, {"stbl"_4cc, "stbl"_4cc}},                 {"co64"_4cc, {"stbl"_4cc, "stbl"_4cc}},
    {"stss"_4cc, {"stbl"_4cc, "stbl"_4cc}},                 {"mfhd"_4cc, {"moof"_4cc, "moof"_4cc}},
    {"traf"_4cc, {"moof"_4cc, "moof"_4cc}},                 {"tfhd"_4cc, {"traf"_4cc, "traf"_4cc}},
    {"tfdt"_4cc, {"traf"_4cc, "traf"_4cc}},                 {"trun"_4cc, {"traf"_4cc, "traf"_4cc}},
    {"tfra"_4cc, {"mfra"_4cc, "mfra"_4cc}},                 {"mfro"_4cc, {"mfra"_4cc, "mfra"_4cc}},
    {"pitm"_4cc, {"meta"_4cc, "meta"_4cc}},                 {"iloc"_4cc, {"meta"_4cc, "meta"_4cc}},
    {"iinf"_4cc, {"meta"_4cc, "meta"_4cc}},                 {"iprp"_4cc, {"meta"_4cc, "meta"_4cc}},
    {"iref"_4cc, {"meta"_4cc, "meta"_4cc}},                 {"idat"_4cc, {"meta"_4cc, "meta"_4cc}},
    {"ipco"_4cc, {"iprp"_4cc, "iprp"_4cc}},                 {"ipma"_4cc, {"iprp"_4cc, "iprp"_4cc}},
};

// The children a box must hold: each a list of types any one of which will do.
struct Required {
  // The container whose children are counted.
  FourCC parent;
  // Either type satisfies the rule, as stsz or stz2; for a single type both entries are the same.
  std::array<FourCC, 2> child;
};
// Checked in closed only for boxes walked whole; a sinf rule reports under protection.scheme,
// every other rule under structure.required.
constexpr Required REQUIRED[] = {
    {"moov"_4cc, {"mvhd"_4cc, "mvhd"_4cc}}, {"trak"_4cc, {"tkhd"_4cc, "tkhd"_4cc}},
    {"trak"_4cc, {"mdia"_4cc, "mdia"_4cc}}, {"mdia"_4cc, {"mdhd"_4cc, "mdhd"_4cc}},
    {"mdia"_4cc, {"hdlr"_4cc, "hdlr"_4cc}}, {"mdia"_4cc, {"minf"_4cc, "minf"_4cc}},
    {"stbl"_4cc, {"stsd"_4cc, "stsd"_4cc}}, {"stbl"_4cc, {"stts"_4cc, "stts"_4cc}},
    {"stbl"_4cc, {"stsc"_4cc, "stsc"_4cc}}, {"stbl"_4cc, {"stsz"_4cc, "stz2"_4cc}},
    {"stbl"_4cc, {"stco"_4cc, "co64"_4cc}}, {"moof"_4cc, {"mfhd"_4cc, "mfhd"_4cc}},
    {"traf"_4cc, {"tfhd"_4cc, "tfhd"_4cc}}, {"sinf"_4cc, {"frma"_4cc, "frma"_4cc}},
    {"sinf"_4cc, {"schm"_4cc, "schm"_4cc}}, {"iprp"_4cc, {"ipco"_4cc, "ipco"_4cc}},
};

// Boxes that may appear once in their parent; a pair counts as one kind (a
// table of chunk offsets is stco or co64, never both).
constexpr Required ONCE[] = {
    {TOP, {"ftyp"_4cc, "ftyp"_4cc}},        {"moov"_4cc, {"mvhd"_4cc, "mvhd"_4cc}},
    {"moov"_4cc, {"mvex"_4cc, "mvex"_4cc}}, {"trak"_4cc, {"tkhd"_4cc, "tkhd"_4cc}},
    {"trak"_4cc, {"mdia"_4cc, "mdia"_4cc}}, {"trak"_4cc, {"edts"_4cc, "edts"_4cc}},
    {"trak"_4cc, {"tref"_4cc, "tref"_4cc}}, {"mdia"_4cc, {"mdhd"_4cc, "mdhd"_4cc}},
    {"mdia"_4cc, {"hdlr"_4cc, "hdlr"_4cc}}, {"mdia"_4cc, {"minf"_4cc, "minf"_4cc}},
    {"minf"_4cc, {"stbl"_4cc, "stbl"_4cc}}, {"minf"_4cc, {"dinf"_4cc, "dinf"_4cc}},
    {"stbl"_4cc, {"stsd"_4cc, "stsd"_4cc}}, {"stbl"_4cc, {"stts"_4cc, "stts"_4cc}},
    {"stbl"_4cc, {"ctts"_4cc, "ctts"_4cc}}, {"stbl"_4cc, {"stsc"_4cc, "stsc"_4cc}},
    {"stbl"_4cc, {"stsz"_4cc, "stz2"_4cc}}, {"stbl"_4cc, {"stco"_4cc, "co64"_4cc}},
    {"stbl"_4cc, {"stss"_4cc, "stss"_4cc}}, {"moof"_4cc, {"mfhd"_4cc, "mfhd"_4cc}},
    {"traf"_4cc, {"tfhd"_4cc, "tfhd"_4cc}}, {"traf"_4cc, {"tfdt"_4cc, "tfdt"_4cc}},
    {"meta"_4cc, {"hdlr"_4cc, "hdlr"_4cc}}, {"meta"_4cc, {"pitm"_4cc, "pitm"_4cc}},
    {"meta"_4cc, {"iloc"_4cc, "iloc"_4cc}}, {"meta"_4cc, {"iinf"_4cc, "iinf"_4cc}},
    {"meta"_4cc, {"iprp"_4cc, "iprp"_4cc}}, {"meta"_4cc, {"iref"_4cc, "iref"_4cc}},
    {"meta"_4cc, {"idat"_4cc, "idat"_4cc}}, {"iprp"_4cc, {"ipco"_4cc, "ipco"_4cc}},
    {"sinf"_4cc, {"frma"_4cc, "frma"_4cc}}, {"sinf"_4cc, {"schm"_4cc, "schm"_4cc}},
};

// Packs the four type bytes big-endian into one number, so types compare and sort as integers at
// compile time.
constexpr std::uint32_t as_number(const FourCC& type) {
  return static_cast<std::uint32_t>(type[0]) << 24 | static_cast<std::uint32_t>(type[1]) << 16 |
         static_cast<std::uint32_t>(type[2]) << 8 | type[3];
}

// The types the placement and once tables name, sorted: most boxes (a udta's
// leaves, a list's items) are none of them, and pass both tables at one search.
constexpr auto PLACED_TYPES = [] {
  // One slot per placement rule and two per once rule; duplicates stay in, which binary_search
  // tolerates.
  std::array<std::uint32_t, std::size(PLACEMENTS) + 2 * std::size(ONCE)> types{};
  std::size_t i = 0;
  for (const Placement& rule : PLACEMENTS) types[i++] = as_number(rule.type);
  for (const Required& rule : ONCE) {
    types[i++] = as_number(rule.child[0]);
    types[i++] = as_number(rule.child[1]);
  }
  // Sorted at compile time so placed_type can use a binary search.
  std::sort(types.begin(), types.end());
  return types;
}();

// A quick test that lets box_seen skip both table loops for a type neither table names.
bool placed_type(const FourCC& type) {
  return std::binary_search(PLACED_TYPES.begin(), PLACED_TYPES.end(), as_number(type));
}

// Sample entries and what they hold: the handler they belong under, and the
// configuration box a decoder needs (two types when either will do; the first
// of them none when there is none to ask for).
struct EntryKind {
  // The sample entry format matched against each stsd entry.
  FourCC format;
  // The handler the format belongs under; evaluate_tracks compares it only when the track's
  // handler is vide or soun.
  FourCC handler;
  // Either box satisfies the configuration check; a first entry equal to NONE turns that check
  // off.
  std::array<FourCC, 2> config;
};
// Marker for "no configuration box to ask for" in the table below.
constexpr FourCC NONE{};
// Formats absent from this table are checked for neither handler nor configuration; avc3, s263,
// samr and sawb are checked for their handler only.
constexpr EntryKind ENTRY_KINDS[] = {
    {"avc1"_4cc, "vide"_4cc, {"avcC"_4cc, "avcC"_4cc}}, {"avc3"_4cc, "vide"_4cc, {NONE, NONE}},
    {"hvc1"_4cc, "vide"_4cc, {"hvcC"_4cc, "hvcC"_4cc}}, {"hev1"_4cc, "vide"_4cc, {"hvcC"_4cc, "hvcC"_4cc}},
    {"vvc1"_4cc, "vide"_4cc, {"vvcC"_4cc, "vvcC"_4cc}}, {"av01"_4cc, "vide"_4cc, {"av1C"_4cc, "av1C"_4cc}},
    {"vp08"_4cc, "vide"_4cc, {"vpcC"_4cc, "vpcC"_4cc}}, {"vp09"_4cc, "vide"_4cc, {"vpcC"_4cc, "vpcC"_4cc}},
    {"mp4v"_4cc, "vide"_4cc, {"esds"_4cc, "esds"_4cc}}, {"dvh1"_4cc, "vide"_4cc, {"hvcC"_4cc, "hvcC"_4cc}},
    {"s263"_4cc, "vide"_4cc, {NONE, NONE}},             {"mp4a"_4cc, "soun"_4cc, {"esds"_4cc, "esds"_4cc}},
    {"Opus"_4cc, "soun"_4cc, {"dOps"_4cc, "dOps"_4cc}}, {"fLaC"_4cc, "soun"_4cc, {"dfLa"_4cc, "dfLa"_4cc}},
    {"ac-3"_4cc, "soun"_4cc, {"dac3"_4cc, "dac3"_4cc}}, {"ec-3"_4cc, "soun"_4cc, {"dec3"_4cc, "dec3"_4cc}},
    {"ac-4"_4cc, "soun"_4cc, {"dac4"_4cc, "dac4"_4cc}}, {"alac"_4cc, "soun"_4cc, {"alac"_4cc, "alac"_4cc}},
    {"samr"_4cc, "soun"_4cc, {NONE, NONE}},             {"sawb"_4cc, "soun"_4cc, {NONE, NONE}},
    {"mha1"_4cc, "soun"_4cc, {"mhaC"_4cc, "mhaC"_4cc}},
};

// Linear search by format; nullptr for formats the table does not list.
const EntryKind* entry_kind(const FourCC& format) {
  for (const EntryKind& kind : ENTRY_KINDS) {
    if (kind.format == format) return &kind;
  }
  return nullptr;
}

// Item types whose items are images, which need an ispe.
bool image_item(const FourCC& type) {
  // Items of these types draw an items.ispe error when no ispe is associated with them.
  static constexpr FourCC TYPES[] = {"hvc1"_4cc, "av01"_4cc, "avc1"_4cc, "jpeg"_4cc, "grid"_4cc,
                                     "iovl"_4cc, "iden"_4cc, "vvc1"_4cc, "j2k1"_4cc, "unci"_4cc};
  return std::find(std::begin(TYPES), std::end(TYPES), type) != std::end(TYPES);
}

// Item types whose data is coded and so must be located.
bool coded_item(const FourCC& type) {
  // iden is an image type that is not coded, so it needs an ispe but no iloc entry.
  return image_item(type) && type != "iden"_4cc;
}

// Properties that change what is shown, which a reader must not pass over.
bool transformative(const FourCC& type) {
  // An association to one of these properties without the essential mark draws items.essential.
  return type == "irot"_4cc || type == "imir"_4cc || type == "clap"_4cc;
}

// 65536 bytes; the padding warning needs the free and skip total above both this and a tenth of
// the file, so 80 KiB in a 1 MiB file (above 65536, below 104857) passes.
constexpr std::uint64_t PADDING_LIMIT = 64 << 10;  // bytes, and a tenth of the file

}  // namespace

// Values outside the three cases fall through to "error".
std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::info: return "info";
  }
  return "error";
}

// Copies each listed finding into the printer's record form, its severity as text and its last
// member 0.
void tell_findings(const Findings& found, Printer& out) {
  std::vector<FindingRecord> records;
  records.reserve(found.listed.size());
  for (const Finding& f : found.listed) records.push_back({severity_name(f.severity), f.rule, f.offset, f.message, 0});
  out.findings(records);
}

// Replaces every member with its default, so one checker can be reused file after file.
void RuleChecker::reset() { *this = RuleChecker(); }

// Every error and warning is counted, even past the cap, and info findings are not counted at all.
// Only the first MAX_FINDINGS_PER_RULE findings of a rule are kept; take appends a summary for the
// rest. counts_ is searched linearly by rule name.
void RuleChecker::find(Severity severity, std::string_view rule, std::uint64_t offset,
                       std::string message) {
  auto count = std::find_if(counts_.begin(), counts_.end(), [&](const auto& c) { return c.first == rule; });
  if (count == counts_.end()) count = counts_.insert(counts_.end(), {rule, 0});
  if (severity == Severity::error) ++errors_;
  if (severity == Severity::warning) ++warnings_;
  if (++count->second <= MAX_FINDINGS_PER_RULE) findings_.push_back({severity, rule, offset, std::move(message)});
}

// The top-level box that starts at or last before `offset` (top-level boxes
// follow one another, so it is the one that holds the offset, if any does).
const RuleChecker::TopBox* RuleChecker::top_at(std::uint64_t offset) const {
  // top_ is appended in walk order and so sorted by offset. upper_bound finds the first box
  // starting after `offset`; the box before it is the answer. Boxes at 0, 32 and 1000 give the one
  // at 32 for offset 500, and nullptr for an offset before 0. Whether the offset lies inside that
  // box's size is left to callers.
  const auto after = std::upper_bound(top_.begin(), top_.end(), offset,
                                      [](std::uint64_t at, const TopBox& t) { return at < t.offset; });
  return after == top_.begin() ? nullptr : &*(after - 1);
}

// Any path under moov/trak belongs to the trak pushed last, since box_seen appends a Track as each
// moov/trak arrives and its children follow it in the walk.
RuleChecker::Track* RuleChecker::track_of(std::span<const FourCC> path) {
  if (path.size() < 2 || path[0] != "moov"_4cc || path[1] != "trak"_4cc || tracks_.empty()) return nullptr;
  return &tracks_.back();
}

// Pops every open box at `level` or deeper, innermost first, and runs the closing checks on each;
// close_to(0) closes them all.
void RuleChecker::close_to(std::size_t level) {
  while (!open_.empty() && open_.back().level >= level) {
    const Open box = std::move(open_.back());
    open_.pop_back();
    closed(box);
  }
}

// A box cut short (not whole) is not checked for missing children, since they may lie in the bytes
// that are missing. One finding is made per unmet rule, naming both choices when a rule has two.
void RuleChecker::closed(const Open& box) {
  for (const Required& rule : REQUIRED) {
    if (!box.whole || rule.parent != box.type || box.children.contains(rule.child[0]) ||
        box.children.contains(rule.child[1])) {
      continue;
    }
    // A protection scheme is told by its own rule; sinf is counted here too.
    find(Severity::error, rule.parent == "sinf"_4cc ? "protection.scheme" : "structure.required",
         box.offset,
         name(box.type) + " has no " + name(rule.child[0]) +
             (rule.child[1] != rule.child[0] ? " or " + name(rule.child[1]) : std::string()));
  }
  // Auxiliary data counts are checked when its traf or stbl closes, as auxiliary_end needs the
  // boxes gathered inside it.
  if (box.type == "traf"_4cc || box.type == "stbl"_4cc) auxiliary_end(box);
  // sinf_ was opened when the sinf arrived and filled by schm and tenc inside it.
  if (box.type == "sinf"_4cc && sinf_) {
    static constexpr FourCC COMMON[] = {"cenc"_4cc, "cbc1"_4cc, "cens"_4cc, "cbcs"_4cc};
    if (std::find(std::begin(COMMON), std::end(COMMON), sinf_->scheme) != std::end(COMMON) && !sinf_->tenc) {
      find(Severity::error, "protection.tenc", box.offset,
           "the " + name(sinf_->scheme) + " scheme has no tenc: readers cannot tell the key or the IV size");
    }
    // Cleared so the next sinf starts with no scheme and no tenc.
    sinf_.reset();
  }
}

void RuleChecker::box_seen(const BoxRecord& box, std::span<const DecodedValue> values) {
  // The path ends with the box's own type, so level 1 is a top-level box and the parent is the
  // entry before the last.
  const std::size_t level = box.path.size();
  if (level == 0) return;
  // Closing every open box at this level or deeper first leaves open_.back() as this box's parent,
  // if the parent is an open container.
  close_to(level);
  // owner_ is indexed by depth rather than level and records the type at each depth, so entry()
  // can find the box its entries belong to.
  owner_.resize(box.depth + 1);
  owner_[box.depth] = box.type;
  const FourCC parent = level >= 2 ? box.path[level - 2] : TOP;
  const bool placed = placed_type(box.type);
  // Only the first rule for the type is used, and one finding is made per misplaced box.
  for (const Placement& rule : PLACEMENTS) {
    if (!placed) break;  // a type the table does not name
    if (rule.type == box.type && !has(rule.parents, parent)) {
      find(Severity::error, "structure.placement", box.offset,
           name(box.type) + " lies in " + (parent == TOP ? std::string("the file") : name(parent)) +
               ", where readers do not look for it (its place: " +
               (rule.parents[0] == TOP ? std::string("the top level") : name(rule.parents[0])) + ")");
      break;
    }
  }
  // Counted against its parent: the open box one level up, or the file.
  std::map<FourCC, std::uint64_t>* siblings = nullptr;
  // Top-level boxes count into top_types_; a box whose parent is not the open container one level
  // up is counted nowhere and gets no once check.
  if (level == 1) {
    siblings = &top_types_;
  } else if (!open_.empty() && open_.back().level == level - 1) {
    siblings = &open_.back().children;
  }
  if (siblings != nullptr) {
    for (const Required& rule : ONCE) {
      if (!placed) break;  // a type the table does not name
      if (rule.parent != parent || (box.type != rule.child[0] && box.type != rule.child[1])) continue;
      // The counts are taken before this box is added, so the first of a kind passes and each
      // later one is reported; stco after co64 is reported too, as both count as one kind.
      if (siblings->contains(rule.child[0]) || siblings->contains(rule.child[1])) {
        find(Severity::error, "structure.once", box.offset,
             "a second " + name(box.type) + " in " +
                 (parent == TOP ? std::string("the file") : name(parent)) + ": readers take only one");
      }
    }
    // Every type is counted, listed or not: REQUIRED reads these counts on closing, and item()
    // reads an ilst's counts for duplicates.
    ++(*siblings)[box.type];
  }
  if (level == 1) {
    // The box is recorded as not yet referenced, and whole only when no bytes of it are missing.
    top_.push_back({box.offset, box.size, box.type, false, box.missing == 0});
    // An mdat ends the runs of the moof before it, which must lie inside it.
    if (box.type == "mdat"_4cc) runs_end(top_.back());
    if (box.type == "moof"_4cc) {
      // A new moof ends the runs of any moof before it with no mdat in between, so those runs are
      // reported as outside an mdat.
      runs_end(std::nullopt);
      if (moofs_++ == 0) first_moof_ = box.offset;
      moof_offset_ = box.offset;
      // The base of a traf that names neither a base offset nor base-is-moof, until a trun moves
      // it.
      moof_data_end_ = box.offset;
    }
    if (box.type == "mfra"_4cc) {
      mfra_offset_ = box.offset;
      mfra_size_ = box.size;
    }
    // A top-level idat is not meta's; this drops any size noted for an earlier one.
    if (box.type == "idat"_4cc) idat_size_.reset();
  }
  if (box.type == "idat"_4cc && level == 2 && box.path[0] == "meta"_4cc) {
    // The payload size, which extent checks compare against; min keeps a header longer than its
    // box from wrapping to a huge size.
    idat_size_ = box.size - std::min<std::uint64_t>(box.size, box.header_length);
    idat_start_ = box.offset + box.header_length;
  }
  // Only a trak directly under a top-level moov starts a Track.
  if (box.type == "trak"_4cc && level == 2 && box.path[0] == "moov"_4cc) {
    tracks_.push_back({});
    tracks_.back().offset = box.offset;
  }
  // Any box named mvex at level 2 counts; its parent is not checked here.
  if (box.type == "mvex"_4cc && level == 2) mvex_ = true;
  // A traf starts fresh fragment state; its tfhd and truns fill it in.
  if (box.type == "traf"_4cc) traf_ = Fragment{};
  // Auxiliary counts belong to one traf or stbl at a time and are cleared as one opens.
  if (box.type == "traf"_4cc || box.type == "stbl"_4cc) auxiliary_ = {};
  if (box.type == "sinf"_4cc) sinf_ = Protection{box.offset, {}, false};
  if (box.type == "tenc"_4cc && sinf_) sinf_->tenc = true;
  if (box.type == "meta"_4cc) keys_.reset();
  // Remembers where the keys box is and at which level, so item() can tell the items beside it;
  // the key count starts at 0.
  if (box.type == "keys"_4cc) keys_ = Keys{box.offset, level, 0};
  // A sample table is read after the walk (read_tables): where it lies is kept.
  if (Track* track = track_of(box.path);
      track != nullptr && level >= 2 && box.path[level - 2] == "stbl"_4cc && box.size >= box.header_length) {
    // A table that overruns its container holds only the bytes up to that end
    // (what a stream keeps of it too); one cut by the end of the file is read
    // as far as the file goes.
    const std::uint64_t beyond = box.past_file_end ? 0 : std::min(box.missing, box.size - box.header_length);
    // Only the table's location is kept here; read_track_tables reads its entries after the walk.
    track->tables.note({box.type, box.offset + box.header_length, box.size - box.header_length - beyond});
    const FourCC t = box.type;
    if (t == "stts"_4cc) track->stts.offset = box.offset;
    if (t == "ctts"_4cc) track->ctts.offset = box.offset;
    if (t == "ctts"_4cc) track->has_ctts = true;
    if (t == "stsz"_4cc || t == "stz2"_4cc) track->stsz.offset = box.offset;
    if (t == "stsz"_4cc || t == "stz2"_4cc) track->has_stsz = true;
    if (t == "stco"_4cc || t == "co64"_4cc) track->chunk_offset_box = box.offset;
    if (t == "stsc"_4cc) track->stsc_offset = box.offset;
    if (t == "stss"_4cc) track->stss_offset = box.offset;
  }
  // A box inside a sample entry belongs to the entry walked last.
  if (Track* track = track_of(box.path); track != nullptr && !track->entries.empty()) {
    // A box lies inside a sample entry when stsd is on its path and is not the box itself; it is
    // added to the entry appended last by entry().
    const auto stsd = std::find(box.path.begin(), box.path.end(), "stsd"_4cc);
    if (stsd != box.path.end() && stsd + 1 != box.path.end()) track->entries.back().boxes.push_back(box.type);
  }
  // Boxes with nothing decoded stop here, since the checks below need fields.
  if (values.empty() || values.front().fields.empty()) return;
  const std::span<const Field> fields = values.front().fields;
  decoded_track_box(box, fields);
  decoded_fragment_box(box, fields);
  decoded_item_box(box, fields);
}

// box_seen first, so earlier siblings close and this box is counted in its parent; then it is
// pushed so its own children count into it.
void RuleChecker::container(const BoxRecord& box, bool) {
  box_seen(box, {});
  open_.push_back({box.type, box.offset, box.size, box.path.size(), box.missing == 0, {}});
}

void RuleChecker::leaf(const BoxRecord& box, const ByteRun&) { box_seen(box, {}); }

void RuleChecker::decoded(const BoxRecord& box, std::span<const DecodedValue> values) {
  box_seen(box, values);
  // A packet box (udta XMP_ or Exif, an XMP uuid) names its block's bytes.
  const bool packet_box = box.type == "XMP_"_4cc || box.type == "Exif"_4cc || box.type == "uuid"_4cc;
  // A packet box names where its XMP or Exif block lies in the file; the block is queued and read
  // whole by read_packets after the walk.
  if (!values.empty() && (packet_box || box.type == "loci"_4cc)) {
    const std::span<const Field> fields = values.front().fields;
    const std::string packet = text(fields, "packet");
    const auto start = number(fields, "packet_offset"), length = number(fields, "packet_length");
    if ((packet == "XMP" || packet == "Exif") && start && length) {
      packets_.push_back({box.offset, *start, *length, packet == "XMP" ? Packet::Kind::xmp : Packet::Kind::exif});
    }
    // A loci box's decoded fields may carry a latitude and longitude, checked for range here.
    if (box.type == "loci"_4cc) range_check(box.offset, fields);
  }
  // A user-data text (udta ©day, ©xyz): each value's text is its last field.
  const bool in_udta = box.path.size() >= 2 && box.path[box.path.size() - 2] == "udta"_4cc;
  // Only the types whose type_text is "@day" or "@xyz" under a udta are checked here.
  if (!in_udta || (name(box.type) != "@day" && name(box.type) != "@xyz")) return;
  for (const DecodedValue& value : values) {
    const Field* f = field(value.fields, "text");
    if (f == nullptr || f->kind != Field::Kind::text) continue;
    if (name(box.type) == "@xyz") {
      // One value at a time, so a value without a latitude is reported on its own.
      location_check(box.offset, f->text, std::span(&value, 1));
    } else if (!date_parses(f->text)) {
      find(Severity::warning, "metadata.date", box.offset,
           "the date " + shown(f->text) + " does not parse as a date (YYYY, YYYY-MM-DD, or with a time)");
    }
  }
}

// An ISO 6709 point the decoders read gains a latitude among its fields.
void RuleChecker::location_check(std::uint64_t offset, std::string_view text,
                                 std::span<const DecodedValue> values) {
  // The first value carrying a latitude decides the result and ends the loop.
  for (const DecodedValue& value : values) {
    if (field(value.fields, "latitude") == nullptr) continue;
    range_check(offset, value.fields);
    return;
  }
  // No values at all means nothing was decoded to judge, so no finding is made.
  if (values.empty()) return;
  find(Severity::warning, "metadata.location", offset,
       "the location " + shown(text) + " does not parse as an ISO 6709 point (+DD.D+DDD.D/)");
}

// A point's latitude and longitude (decimals, in degrees) on the globe.
void RuleChecker::range_check(std::uint64_t offset, std::span<const Field> fields) {
  // Latitude must stay within 90 degrees either way and longitude within 180.
  for (const auto& [coordinate, limit] : {std::pair<std::string_view, std::uint64_t>{"latitude", 90},
                                          std::pair<std::string_view, std::uint64_t>{"longitude", 180}}) {
    const Field* f = field(fields, coordinate);
    // Only decimal fields are judged; a missing field or another kind is skipped.
    if (f == nullptr || f->kind != Field::Kind::decimal) continue;
    // Compared digit by digit: whole degrees, then any fraction past the limit.
    const std::string_view digits = f->text;
    // The sign is dropped, so -90 and +90 are judged alike.
    const std::string_view body = digits.substr(digits.starts_with('-') || digits.starts_with('+') ? 1 : 0);
    const std::size_t dot = body.find('.');
    const std::string_view whole = body.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : body.substr(dot + 1);
    const auto all_digits = [](std::string_view t) {
      return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A text that is not plain digits with one optional dot, or that has no whole part (".5"), is
    // skipped rather than reported.
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction)) continue;
    // Leading zeros are dropped: "091" becomes "91" and "000" becomes empty, which parses as 0.
    const std::string_view significant = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    std::uint64_t degrees = 0;
    // Up to four significant digits are parsed; more count as past the limit without parsing, so
    // no value can overflow.
    if (significant.size() <= 4) std::from_chars(significant.data(), significant.data() + significant.size(), degrees);
    // "+091.5" gives 91 > 90 and is past; "-90.000" gives 90 with an all-zero fraction and passes;
    // "90.01" is past.
    const bool past = significant.size() > 4 || degrees > limit ||
                      (degrees == limit && fraction.find_first_not_of('0') != std::string_view::npos);
    if (past) {
      find(Severity::warning, "metadata.location_range", offset,
           "the " + std::string(coordinate) + " " + std::string(digits) + " is outside -" + n(limit) + " to +" + n(limit) +
               " degrees");
    }
  }
}

void RuleChecker::key(const KeyRecord& record) {
  // The count is the highest key index reported, not the number of reports.
  if (keys_) keys_->count = std::max<std::uint64_t>(keys_->count, record.index);
}

void RuleChecker::report(const ReportRecord& report) {
  // One report whose form marks no boxes makes take return no findings for the file.
  if (report_form(report.kind).no_boxes) not_mp4_ = true;
}

// The tables of a track, each read entry by entry while its payload is at
// hand: only counts, sums and bounds are kept.
void RuleChecker::decoded_track_box(const BoxRecord& box, std::span<const Field> fields) {
  const FourCC type = box.type;
  // Only the mvhd directly under a top-level box is the movie header.
  if (type == "mvhd"_4cc && box.path.size() == 2) {
    // Optional: comparing it with 0u below is true only when a timescale was decoded and is 0.
    movie_timescale_ = number(fields, "timescale");
    movie_duration_ = number(fields, "duration").value_or(0);
    next_track_id_ = number(fields, "next_track");
    mvhd_offset_ = box.offset;
    if (movie_timescale_ == 0u) find(Severity::error, "tables.timescale", box.offset, "mvhd timescale is 0");
    return;
  }
  Track* track = track_of(box.path);
  // Everything below needs the trak currently being walked.
  if (track == nullptr) return;
  if (type == "tkhd"_4cc) {
    track->id = number(fields, "track");
    track->tkhd_offset = box.offset;
    track->tkhd_duration = number(fields, "duration").value_or(0);
  } else if (type == "mdhd"_4cc) {
    track->timescale = number(fields, "timescale");
    track->mdhd_duration = number(fields, "duration").value_or(0);
    track->mdhd_offset = box.offset;
    if (track->timescale == 0u) find(Severity::error, "tables.timescale", box.offset, "mdhd timescale is 0");
  } else if (type == "hdlr"_4cc && box.path.size() == 4 && box.path[2] == "mdia"_4cc) {
    track->handler = code(text(fields, "handler"));
    track->hdlr_offset = box.offset;
  } else if (type == "dref"_4cc) {
    // Kept to check each sample entry's 1-based data reference against it.
    track->dref_entries = number(fields, "entries");
    track->dref_offset = box.offset;
  } else if (type == "elst"_4cc) {
    track->elst_offset = box.offset;
    // Engaging the sum tells entry() to add each elst entry's duration to it.
    track->edit_sum = 0;  // the entries follow, one level below
  } else if (type == "tref"_4cc) {
    // its children carry the references
  } else if (box.path.size() >= 2 && box.path[box.path.size() - 2] == "tref"_4cc) {
    const Field* ids = field(fields, "tracks");
    std::vector<std::uint64_t> list;
    // "none" means no track IDs; any other text is parsed as a list of IDs.
    if (ids != nullptr && ids->text != "none") list = ids_of(ids);
    track->references.push_back({type, box.offset, std::move(list)});
  } else if (type == "schm"_4cc && sinf_) {
    // The scheme of the open sinf, checked against tenc when the sinf closes.
    sinf_->scheme = code(text(fields, "scheme"));
  }
}

void RuleChecker::decoded_fragment_box(const BoxRecord& box, std::span<const Field> fields) {
  const FourCC type = box.type;
  if (type == "trex"_4cc) {
    // Kept for the whole walk: tfhd falls back on these per-track defaults, and evaluate checks
    // that every track has one.
    trex_.push_back({number(fields, "track").value_or(0), number(fields, "duration").value_or(0),
                     number(fields, "size").value_or(0)});
  } else if (type == "mfhd"_4cc) {
    const std::uint64_t sequence = number(fields, "sequence").value_or(0);
    // Sequence numbers must strictly rise from fragment to fragment: 3 followed by 3 is reported.
    // The first mfhd sets the baseline.
    if (sequence_ && sequence <= *sequence_) {
      find(Severity::error, "fragments.sequence", box.offset,
           "mfhd sequence " + n(sequence) + " does not follow the previous fragment's " + n(*sequence_));
    }
    sequence_ = sequence;
  } else if (type == "tfhd"_4cc) {
    traf_.track = number(fields, "track").value_or(0);
    traf_.tfhd_offset = box.offset;
    traf_.duration = number(fields, "duration");
    traf_.size = number(fields, "size");
    // An explicit base wins, then base-is-moof, then where the previous traf's data ended.
    if (const auto base = number(fields, "base_data_offset")) {
      traf_.base = base;
    } else if (const Field* moof = field(fields, "base_is_moof"); moof != nullptr && moof->boolean) {
      traf_.base = moof_offset_;
    } else {
      // Neither: the moof for its first traf, where the traf before ended for the others.
      traf_.base = moof_data_end_;
    }
    // tfhd values take priority; a matching trex fills only the defaults tfhd left out.
    for (const Trex& t : trex_) {
      if (t.track != traf_.track) continue;
      traf_.trex = true;
      if (!traf_.duration) traf_.duration = t.duration;
      if (!traf_.size) traf_.size = t.size;
    }
  } else if (type == "tfdt"_4cc) {
    // A missing base decode time is taken as 0.
    const std::uint64_t time = number(fields, "base_decode_time").value_or(0);
    for (Track& track : tracks_) {
      if (track.id != traf_.track) continue;
      // The expected time is the previous tfdt plus every run duration since; a gap or an overlap
      // is reported.
      if (track.next_decode_time && *track.next_decode_time != time) {
        find(Severity::warning, "fragments.decode_time", box.offset,
             "tfdt of track " + n(traf_.track) + " starts at " + n(time) + ", the previous fragments end at " +
                 n(*track.next_decode_time));
      }
      // Every track with this ID is reset to the stated time, so later truns add to it.
      track.next_decode_time = time;
    }
  } else if (type == "trun"_4cc) {
    const std::uint64_t samples = number(fields, "samples").value_or(0);
    const auto duration = number(fields, "duration");
    const auto size = number(fields, "size");
    // A run with no sample size or duration and no default from tfhd or trex cannot be read; the
    // message names the size when that is what is missing.
    if ((!duration && !traf_.duration) || (!size && !traf_.size)) {
      find(Severity::error, "fragments.defaults", box.offset,
           "trun of track " + n(traf_.track) + " states no sample " + (!size && !traf_.size ? "size" : "duration") +
               ", and neither tfhd nor a trex gives a default");
    }
    // A run without a data offset starts where the run before it ended, the
    // traf's first at its base.
    const auto data_offset = number(fields, "data_offset");
    // The first run of a traf starts at the traf's base; each later run at the end of the run
    // before, if that is known.
    std::optional<std::uint64_t> start = traf_.runs == 0 ? traf_.base : traf_.next_run;
    // A data offset counts from the traf's base; with no known base the run's start is unknown.
    if (data_offset) start = traf_.base ? std::optional(*traf_.base + *data_offset) : std::nullopt;
    traf_.next_run.reset();
    // Both are cleared so a run with no known start leaves the next run and the next traf without
    // a start too.
    moof_data_end_.reset();
    if (start) {
      // The run's size field is taken as its byte total; without it, samples times the default
      // size. 10 samples of 500 bytes from 2000 end at 7000.
      const std::uint64_t end = *start + (size ? *size : samples * traf_.size.value_or(0));
      runs_.push_back({box.offset, *start, end});
      traf_.next_run = end;
      // The next traf without a base of its own starts here.
      moof_data_end_ = end;
    }
    traf_.samples += samples;
    ++traf_.runs;
    // Adds the run's duration to the expected decode time of its track: 10 samples at default
    // duration 1024 add 10240.
    const std::uint64_t time = duration ? *duration : samples * traf_.duration.value_or(0);
    for (Track& track : tracks_) {
      if (track.id == traf_.track && track.next_decode_time) *track.next_decode_time += time;
    }
  } else if (type == "senc"_4cc || type == "saiz"_4cc) {
    (type == "senc"_4cc ? auxiliary_.senc : auxiliary_.saiz) =
        std::pair{box.offset, number(fields, "samples").value_or(0)};
  } else if (type == "saio"_4cc) {
    // The number of offsets saio gives, checked against 1 or the run or chunk count.
    auxiliary_.saio = std::pair{box.offset, number(fields, "entries").value_or(0)};
  } else if (type == "mfro"_4cc) {
    const std::uint64_t size = number(fields, "size").value_or(0);
    // mfra_size_ is the size of the mfra walked last; a mismatch is reported.
    if (mfra_size_ != size) {
      find(Severity::error, "fragments.mfro", box.offset,
           "mfro gives the mfra's size as " + n(size) + ", the mfra is " + n(mfra_size_) + " bytes");
    }
  } else if (type == "sidx"_4cc) {
    sidx_offset_ = box.offset;
    // The first reference starts past the sidx by first_offset; entry() adds each reference's size
    // from there.
    sidx_next_ = box.offset + box.size + number(fields, "first_offset").value_or(0);
    // Each boundary is recorded with the sidx that names it, for evaluate to check against box
    // starts.
    sidx_starts_.emplace_back(box.offset, *sidx_next_);
  }
}

void RuleChecker::decoded_item_box(const BoxRecord& box, std::span<const Field> fields) {
  // Only boxes under a top-level meta describe items.
  if (box.path.empty() || box.path[0] != "meta"_4cc) return;
  const FourCC type = box.type;
  if (type == "infe"_4cc) {
    const std::string content = text(fields, "content_type");
    // An item whose content type mentions rdf+xml or xmp is treated as an XMP packet by
    // read_packets.
    items_.push_back({number(fields, "item").value_or(0), code(text(fields, "item_type")), box.offset,
                      content.find("rdf+xml") != std::string::npos || content.find("xmp") != std::string::npos});
  } else if (type == "pitm"_4cc) {
    primary_ = std::pair{box.offset, number(fields, "item").value_or(0)};
  } else if (box.path.size() == 4 && box.path[2] == "ipco"_4cc) {
    properties_.push_back(type);
    // A parallel list: ispe width and height, and 0 x 0 for every other property, so read_grids
    // can index sizes the same way.
    property_sizes_.push_back(type == "ispe"_4cc ? std::pair{number(fields, "width").value_or(0), number(fields, "height").value_or(0)}
                                                 : std::pair<std::uint64_t, std::uint64_t>{0, 0});
  } else if (box.path.size() == 3 && box.path[1] == "iref"_4cc) {
    std::vector<std::uint64_t> ids{number(fields, "from").value_or(0)};
    for (const std::uint64_t id : ids_of(field(fields, "to"))) ids.push_back(id);
    item_references_.push_back({box.offset, type, std::move(ids)});
  }
}

void RuleChecker::entry(const EntryRecord& entry) {
  const std::size_t depth = entry.depth;
  // The box that holds this entry is the type recorded one depth up; depth 0 has no owner.
  const FourCC owner = depth >= 1 && depth - 1 < owner_.size() ? owner_[depth - 1] : FourCC{};
  owner_.resize(depth + 1);
  // Marks this depth as an entry, so entries nested in it do not take the outer box as their
  // owner.
  owner_[depth] = FourCC{'[', ']', ' ', ' '};
  const std::span<const Field> fields = entry.fields;
  // A sample entry of the trak walked last; open_ must hold its stsd.
  if (owner == "stsd"_4cc && !tracks_.empty() && !open_.empty()) {
    // The rate is a decimal (16.16 fixed point): its whole part is enough here.
    const Field* rate = field(fields, "sample_rate");
    // A number field is used as it stands; a text field is parsed up to its first non-digit, so
    // "48000.5" gives 48000.
    std::uint64_t hertz = rate == nullptr ? 0 : rate->kind == Field::Kind::number ? rate->number : 0;
    if (rate != nullptr && rate->kind != Field::Kind::number) {
      std::from_chars(rate->text.data(), rate->text.data() + rate->text.size(), hertz);
    }
    tracks_.back().entries.push_back({code(text(fields, "format")), entry.offset,
                                      number(fields, "data_reference").value_or(0), hertz, {}});
  } else if (owner == "elst"_4cc && !tracks_.empty() && tracks_.back().edit_sum) {
    *tracks_.back().edit_sum += number(fields, "duration").value_or(0);
  } else if (owner == "iloc"_4cc) {
    Extent e;
    e.at = entry.offset;
    e.item = number(fields, "item").value_or(0);
    const std::string how = text(fields, "construction");
    // A construction of "file", or none stated, reads from this file; "idat" reads from meta's
    // idat; any other reads from neither.
    e.in_file = how == "file" || how.empty();
    e.in_idat = how == "idat";
    e.data_reference = number(fields, "data_reference").value_or(0);  // 0: this file
    // Kept so the extent entries nested under this iloc entry inherit its item and construction.
    iloc_entry_ = e;
    extents_.push_back(e);  // the item is located, even with no extent
    // UINT64_MAX marks the entry itself: it counts as located in evaluate_items, while extent
    // checks and readers skip it.
    extents_.back().length = UINT64_MAX;  // marks the entry itself
  } else if (depth >= 2 && depth - 2 < owner_.size() && owner_[depth - 2] == "iloc"_4cc && iloc_entry_) {
    Extent e = *iloc_entry_;
    // An idat_offset is preferred over an offset; neither gives 0.
    e.offset = number(fields, "idat_offset").value_or(number(fields, "offset").value_or(0));
    e.length = number(fields, "length").value_or(0);
    // An extent with no offset at all is neither in the file nor in idat, so extent bounds and
    // readers pass over it.
    if (!field(fields, "offset") && !field(fields, "idat_offset")) e.in_file = e.in_idat = false;
    extents_.push_back(e);
  } else if (owner == "ipma"_4cc) {
    Association a{entry.offset, number(fields, "item").value_or(0), {}};
    // An asterisk after an index marks the property essential: "1* 2" gives property 1 essential
    // and 2 not.
    for (const auto& [index, essential] : numbers_in(text(fields, "properties"))) {
      a.properties.emplace_back(index, essential);
    }
    associations_.push_back(std::move(a));
  } else if (owner == "tfra"_4cc) {
    // Each tfra entry's moof offset, checked in evaluate against where moof boxes begin.
    tfra_moofs_.emplace_back(entry.offset, number(fields, "moof_offset").value_or(0));
  } else if (owner == "sidx"_4cc && sidx_next_) {
    *sidx_next_ += number(fields, "size").value_or(0);
    sidx_starts_.emplace_back(sidx_offset_, *sidx_next_);
  }
}

void RuleChecker::item(const ItemRecord& item) {
  // Counted among its siblings like any box, so the ilst's counts below include this item.
  box_seen(item.box, {});
  const std::size_t level = item.box.path.size();
  const FourCC key = item.box.type;
  // Counted among its ilst's items by box_seen: the second is the one reported.
  // Items of type 0 are blanked ones (a tag editor's), no key.
  if (key != FourCC{} && !open_.empty() && open_.back().type == "ilst"_4cc && open_.back().level + 1 == level &&
      open_.back().children[key] == 2) {
    find(Severity::warning, "metadata.duplicate", item.box.offset,
         "a second " + (item.key_index ? "item of key " + n(*item.key_index) : name(key)) +
             " in one ilst: readers show one of them");
  }
  // Beside a keys box the type bytes are a 1-based index into it.
  if (keys_ && keys_->level + 1 == level && !item.key_index) {
    const std::uint32_t index = static_cast<std::uint32_t>(key[0]) << 24 | static_cast<std::uint32_t>(key[1]) << 16 |
                                static_cast<std::uint32_t>(key[2]) << 8 | key[3];
    find(Severity::error, "metadata.key_index", item.box.offset,
         "the item names key " + n(index) + ", the keys box at " + n(keys_->offset) + " holds " +
             n(keys_->count) + (keys_->count == 1 ? " key" : " keys") + ": readers cannot tell what it is");
  }
  if (!item.data) return;
  const std::optional<std::string_view> words = text_value(*item.data);
  const std::string_view key_name(reinterpret_cast<const char*>(item.key_label.data()), item.key_label.size());
  // Keyed items are dates by their key name, other items by the type whose type_text is "@day".
  const bool date = item.key_index ? key_name == "com.apple.quicktime.creationdate" : name(key) == "@day";
  if (date && words && !date_parses(*words)) {
    find(Severity::warning, "metadata.date", item.box.offset,
         "the date " + shown(*words) + " does not parse as a date (YYYY, YYYY-MM-DD, or with a time)");
  }
  if (item.key_index && key_name == "com.apple.quicktime.location.ISO6709" && words) {
    location_check(item.box.offset, *words, item.values);
  }
  // Keyed items stop here; the value checks below apply to typed items.
  if (item.key_index) return;
  const std::uint32_t type = item.data->type_indicator;
  const Bytes value = item.data->value.bytes;
  const std::uint64_t at = item.box.offset;
  if (key == "trkn"_4cc || key == "disk"_4cc) {
    // The check asks for at least least - 2 bytes, so a type-0 trkn of 6 bytes passes and one of 5
    // does not; disk needs 4.
    const std::size_t least = key == "trkn"_4cc ? 8 : 6;
    if (type != 0 || value.size() < least - 2) {
      find(Severity::error, "metadata.value", at,
           name(key) + " holds type " + n(type) + " of " + n(value.size()) + " bytes, where readers expect type 0 of " +
               n(least) + " bytes (a number and a count)");
    }
  } else if (key == "tmpo"_4cc) {
    // tmpo must be type 21 and exactly two bytes.
    if (type != 21 || value.size() != 2) {
      find(Severity::error, "metadata.value", at,
           "tmpo holds type " + n(type) + " of " + n(value.size()) +
               " bytes, where readers expect type 21 of 2 bytes");
    }
  } else if (key == "covr"_4cc) {
    // True when the value begins with all of the given bytes.
    const auto starts = [&](std::initializer_list<std::uint8_t> head) {
      return value.size() >= head.size() && std::equal(head.begin(), head.end(), value.begin());
    };
    const bool jpeg = starts({0xFF, 0xD8, 0xFF});
    const bool png = starts({0x89, 'P', 'N', 'G'});
    const bool bmp = starts({'B', 'M'});
    // Only types 13, 14 and 27 declare a format; covr values of other types are not compared with
    // their bytes.
    const char* says = type == 13 ? "JPEG" : type == 14 ? "PNG" : type == 27 ? "BMP" : nullptr;
    const bool fits = (type == 13 && jpeg) || (type == 14 && png) || (type == 27 && bmp);
    if (says != nullptr && !fits) {
      find(Severity::error, "metadata.value", at,
           std::string("covr declares a ") + says + " image (type " + n(type) + "), its bytes are " +
               (jpeg ? "a JPEG" : png ? "a PNG" : bmp ? "a BMP" : "no image readers know"));
    }
  }
}

// The auxiliary information of a track's samples (their IVs and subsample
// maps) against the samples of the stbl or traf that holds it.
void RuleChecker::auxiliary_end(const Open& holder) {
  // A traf's sample and run counts are known now; an stbl's come from its tables, which
  // read_track_tables reads after the walk, so they are stored on the track and checked in
  // evaluate_tracks.
  if (holder.type == "traf"_4cc) {
    auxiliary_check(auxiliary_, holder.type, traf_.samples, traf_.runs);
  } else if (!tracks_.empty()) {
    tracks_.back().auxiliary = auxiliary_;  // its samples are counted after the walk
  }
  auxiliary_ = {};
}

void RuleChecker::auxiliary_check(const Auxiliary& aux, const FourCC& holder, std::uint64_t samples,
                                  std::uint64_t units) {
  const std::string where = name(holder) + " has " + n(samples) + " samples";
  // senc and saiz, when present, must each describe exactly the samples of their holder.
  for (const auto& [box, told] : {std::pair{"senc", aux.senc}, std::pair{"saiz", aux.saiz}}) {
    if (told && told->second != samples) {
      find(Severity::error, "protection.auxiliary", told->first,
           std::string(box) + " describes " + n(told->second) + " samples, its " + where);
    }
  }
  // saio may give one offset for all, or one per run (traf) or chunk (stbl): a traf of 2 runs
  // takes 1 or 2 offsets, and 3 is reported.
  if (aux.saio && aux.saio->second != 1 && aux.saio->second != units) {
    find(Severity::error, "protection.auxiliary", aux.saio->first,
         "saio gives " + n(aux.saio->second) + " offsets, for 1 or the " + n(units) +
             (holder == "traf"_4cc ? " runs" : " chunks") + " of its " + name(holder));
  }
}

// The runs of the moof walked last, against the mdat that follows it (none:
// another moof or the end came first).
void RuleChecker::runs_end(std::optional<TopBox> mdat) {
  for (const Run& run : runs_) {
    // A run must start past the mdat's 8-byte header and end within the mdat; with no mdat every
    // run is reported.
    const bool inside = mdat && run.start >= mdat->offset + 8 && run.end <= mdat->offset + mdat->size;
    if (!inside) {
      find(Severity::error, "fragments.run_data", run.at,
           "trun data [" + n(run.start) + ", " + n(run.end) + ") is not inside " +
               (mdat ? "the mdat @ " + n(mdat->offset) + " that follows its moof" : std::string("an mdat after its moof")));
    }
    // Any overlap with the mdat marks it referenced; top_.back() is that mdat, pushed just before
    // runs_end was called.
    if (mdat && run.start < mdat->offset + mdat->size && run.end > mdat->offset) top_.back().referenced = true;
  }
  runs_.clear();
}

namespace {

// A table whose count does not fit its bytes: the finding that says so.
std::optional<std::string> table_fault(const TableReader& reader, const TableBox& box) {
  // A TableReader that reports no fault gives nullopt.
  if (reader.fault() == TableFault::header_cut) {
    return name(box.type) + " is too short for its entry count (" + n(box.length) + " bytes)";
  }
  if (reader.fault() == TableFault::entries_cut) {
    return name(box.type) + " counts " + n(reader.declared()) + " entries, its bytes hold " + n(reader.fitting());
  }
  return std::nullopt;
}

// An Exif block: a TIFF header (the byte order, 42, the offset of IFD0) and
// IFDs, each a count, its 12-byte entries and the offset of the next; a value
// of more than 4 bytes lies at an offset. All offsets count from the header.
// An item's block begins with the offset of the header past its own 4 bytes.
// What stops a reader, or nothing.
std::optional<std::string> exif_fault(std::span<const std::uint8_t> block, bool item) {
  // An Exif item starts with a 4-byte big-endian count of bytes to skip before the TIFF header: a
  // 10-byte block with skip 2 has its header at byte 6.
  if (item) {
    if (block.size() < 4) return "the Exif item is " + n(block.size()) + " bytes, too few for its header offset";
    const std::uint64_t skip = std::uint64_t{block[0]} << 24 | std::uint64_t{block[1]} << 16 |
                               std::uint64_t{block[2]} << 8 | block[3];
    // The block holds at least 4 bytes here, so size - 4 cannot wrap.
    if (skip > block.size() - 4) {
      return "the Exif item's TIFF header offset " + n(skip) + " lies past its " + n(block.size()) + " bytes";
    }
    block = block.subspan(4 + static_cast<std::size_t>(skip));
  }
  // Written with or without the "Exif\0\0" of a JPEG segment before the header.
  static constexpr std::uint8_t MARK[] = {'E', 'x', 'i', 'f', 0, 0};
  // The marker is dropped when present; the TIFF header then starts the block.
  if (block.size() >= 6 && std::equal(std::begin(MARK), std::end(MARK), block.begin())) block = block.subspan(6);
  if (block.size() < 8) return "the Exif block is " + n(block.size()) + " bytes, too few for a TIFF header";
  // Byte order decides how u16 and u32 read every later number.
  const bool little = block[0] == 'I' && block[1] == 'I';
  if (!little && !(block[0] == 'M' && block[1] == 'M')) {
    return "the Exif block's byte order is neither II nor MM (" + shown(std::string_view(reinterpret_cast<const char*>(block.data()), 2)) + ")";
  }
  // Reads without a bounds check; each caller first checks that the bytes lie inside the block.
  const auto u16 = [&](std::uint64_t at) -> std::uint64_t {
    const std::size_t i = static_cast<std::size_t>(at);
    const std::uint64_t first = block[i], second = block[i + 1];
    return little ? (first | second << 8) : (first << 8 | second);
  };
  const auto u32 = [&](std::uint64_t at) -> std::uint64_t {
    return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
  };
  // Bytes 2-3 of the header must hold 42 in the block's byte order.
  if (u16(2) != 42) return "the Exif block's TIFF header holds " + n(u16(2)) + " where 42 belongs";
  const std::uint64_t size = block.size();
  // Bytes a value of each TIFF type takes (0: a type readers do not know).
  static constexpr std::uint8_t TYPE_BYTES[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  // IFDs to visit, as a stack of offset and name; IFD0's offset is in header bytes 4-7.
  std::vector<std::pair<std::uint64_t, std::string>> next{{u32(4), "IFD0"}};
  std::vector<std::uint64_t> seen;
  while (!next.empty()) {
    const auto [at, ifd] = next.back();
    next.pop_back();
    // A zero offset ends an IFD chain, except for IFD0, which must exist.
    if (at == 0 && ifd != "IFD0") continue;  // no further IFD
    // Below 8 the IFD would overlap the header; above size - 2 its entry count cannot be read.
    if (at < 8 || at > size - 2) {
      return ifd + " is said to begin at " + n(at) + ", outside the Exif block's " + n(size) + " bytes";
    }
    // Offsets already visited are kept so IFDs pointing at each other end in a finding instead of
    // an endless loop.
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) {
      return ifd + " at " + n(at) + " is an IFD read before: the IFDs loop";
    }
    seen.push_back(at);
    const std::uint64_t entries = u16(at);
    // An IFD takes 2 bytes of count, 12 per entry and 4 for the next offset. In a 100-byte block
    // an IFD at 8 fits 7 entries (90 bytes) but not 8 (102).
    if (entries * 12 + 6 > size - at) {
      return ifd + " at " + n(at) + " counts " + n(entries) + " entries, past the end of the Exif block (" + n(size) +
             " bytes)";
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t entry = at + 2 + 12 * i;
      const std::uint64_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
      // A type past the table counts as unknown and its values are not checked.
      const std::uint64_t each = type < std::size(TYPE_BYTES) ? TYPE_BYTES[type] : 0;
      // Values of more than 4 bytes lie at an offset: with 2 bytes each, 3 values make 6 bytes and
      // are looked up there.
      if (each != 0 && count > 4 / each) {
        const std::uint64_t offset = u32(entry + 8);
        // Compared with divisions and subtractions so that count * each and offset + length cannot
        // overflow.
        if (count > size / each || offset > size - count * each) {
          return ifd + " tag " + n(tag) + ": its " + n(count * each) + " bytes at " + n(offset) +
                 " reach past the end of the Exif block (" + n(size) + " bytes)";
        }
      }
      // A single 4-byte value with one of these tags points at a further IFD, which is queued for
      // the same checks.
      if ((type == 4 || type == 13) && count == 1) {
        if (tag == 34665) next.emplace_back(u32(entry + 8), "the Exif IFD");
        if (tag == 34853) next.emplace_back(u32(entry + 8), "the GPS IFD");
        if (tag == 40965) next.emplace_back(u32(entry + 8), "the interoperability IFD");
      }
    }
    // Only IFD0's next-IFD offset is followed, to IFD1; the next offsets of other IFDs are not
    // read.
    if (ifd == "IFD0") next.emplace_back(u32(at + 2 + 12 * entries), "IFD1");
  }
  return std::nullopt;
}

// An XMP packet, read as XML far enough to find its elements: each tag ends,
// each element is closed by its own end tag, and an x:xmpmeta or rdf:RDF holds
// the properties. What stops a reader, or nothing.
// An element's name as a finding shows it: as it is when it is short and
// plain ASCII, else as a text of the file is shown.
std::string element(std::string_view name) {
  // Names of up to 64 printable non-space ASCII characters are shown as they are; anything else
  // goes through shown.
  const bool plain = name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
  return "<" + (plain ? std::string(name) : shown(name)) + ">";
}

// Element names still open, innermost last; the views point into the packet's bytes.
std::optional<std::string> xmp_fault(std::span<const std::uint8_t> block) {
  const std::string_view t(reinterpret_cast<const char*>(block.data()), block.size());
  std::vector<std::string_view> open;
  // Set once a tag names x:xmpmeta, rdf:RDF or x:xapmeta, opening or closing.
  bool rdf = false;
  // A tag name ends at '>', '/', or whitespace.
  const auto name_end = [&](std::size_t from) {
    std::size_t end = from;
    while (end < t.size() && t[end] != '>' && t[end] != '/' && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' &&
           t[end] != '\r') {
      ++end;
    }
    return end;
  };
  // Each pass starts at the next '<' at or after the end of the last markup.
  for (std::size_t at = t.find('<'); at != std::string_view::npos; at = t.find('<', at)) {
    const auto skip_to = [&](std::string_view end) {
      const std::size_t found = t.find(end, at);
      return found == std::string_view::npos ? found : found + end.size();
    };
    std::size_t end;
    // Comments, CDATA, processing instructions and declarations are skipped to their terminators
    // and take no part in nesting.
    if (t.substr(at, 4) == "<!--") {
      end = skip_to("-->");
    } else if (t.substr(at, 9) == "<![CDATA[") {
      end = skip_to("]]>");
    } else if (t.substr(at, 2) == "<?") {
      end = skip_to("?>");
    } else if (t.substr(at, 2) == "<!") {
      end = skip_to(">");
    } else {
      // A tag: its end is the first '>' outside a quoted attribute value.
      char quote = 0;
      end = std::string_view::npos;
      // Quote tracking keeps a '>' inside an attribute value from ending the tag.
      for (std::size_t i = at + 1; i < t.size(); ++i) {
        if (quote != 0) {
          if (t[i] == quote) quote = 0;
        } else if (t[i] == '"' || t[i] == '\'') {
          quote = t[i];
        } else if (t[i] == '>') {
          end = i + 1;
          break;
        }
      }
      if (end != std::string_view::npos) {
        const bool closing = t[at + 1] == '/';
        const std::size_t from = at + (closing ? 2 : 1);
        const std::string_view name = t.substr(from, name_end(from) - from);
        if (name == "x:xmpmeta" || name == "rdf:RDF" || name == "x:xapmeta") rdf = true;
        if (closing) {
          // An end tag must close the innermost open element: "<a><b></a>" is reported as closing
          // <a> where <b> is open.
          if (open.empty() || open.back() != name) {
            return "the XMP packet closes " + element(name) + " at byte " + n(at) +
                   (open.empty() ? std::string(", where no element is open") : ", where " + element(open.back()) + " is open");
          }
          open.pop_back();
        } else if (t[end - 2] != '/') {
          open.push_back(name);
        }
      }
    }
    // Markup with no terminator stops the reader at its start.
    if (end == std::string_view::npos) return "the XMP packet's markup at byte " + n(at) + " does not end";
    at = end;
  }
  if (!open.empty()) return "the XMP packet ends with " + element(open.back()) + " not closed";
  if (!rdf) return "the XMP packet holds no x:xmpmeta or rdf:RDF element";
  return std::nullopt;
}

// Two chunk times further apart than this, in seconds, are poorly interleaved.
constexpr double INTERLEAVE_SECONDS = 1.0;

}  // namespace

void RuleChecker::read_tables(ByteSource& file) {
  // Track tables come first: walk_chunks needs each track's chunk count, and evaluate later reads
  // the sums and flags these set.
  for (Track& track : tracks_) read_track_tables(file, track);
  walk_chunks(file);
  read_grids(file);
  read_packets(file);
}

// The Exif and XMP blocks of items and boxes, each read whole once the walk
// is over; all of them together no more than the file's size, so that items
// that share one block cost no more than the file.
void RuleChecker::read_packets(ByteSource& file) {
  // An item whose ID another has too (items.id) has no data of its own to read.
  std::map<std::uint64_t, std::uint64_t> ids;
  // IDs shared by several items are skipped below, as their data cannot be told apart.
  for (const ItemInfo& item : items_) ++ids[item.id];
  // Each item's extents counted once, not searched for item by item: a file of
  // many items that each name one block costs the number of items, not its square.
  struct Extents {
    const Extent* only = nullptr;
    std::size_t count = 0;
  };
  std::map<std::uint64_t, Extents> extents_of;
  for (const Extent& e : extents_) {
    // The marker entries stand for the iloc entry itself, not for data.
    if (e.length == UINT64_MAX) continue;
    Extents& of = extents_of[e.item];
    // The first extent of each item is kept with the count, so one pass suffices; only an item of
    // exactly one extent is read.
    if (of.count++ == 0) of.only = &e;
  }
  for (const ItemInfo& item : items_) {
    const bool exif = item.type == "Exif"_4cc;
    // Only Exif items and XMP items are read, and only when their ID is unique.
    if ((!exif && !item.xmp) || ids[item.id] != 1) continue;
    const auto found = extents_of.find(item.id);
    if (found == extents_of.end() || found->second.count != 1) continue;
    const Extent* only = found->second.only;
    // Data in another file, or neither in the file nor in idat, is not read.
    if (only->data_reference != 0 || (!only->in_file && !only->in_idat)) continue;
    if (only->in_idat && !idat_start_) continue;
    // An idat extent's offset counts from the idat payload's start.
    const std::uint64_t start = only->in_idat ? *idat_start_ + only->offset : only->offset;
    packets_.push_back({item.offset, start, only->length, exif ? Packet::Kind::exif_item : Packet::Kind::xmp});
  }
  // The total bytes read is capped at the file size: in a 100-byte file, packets of 60 and 60
  // bytes read only the first.
  std::uint64_t budget = file.size();
  std::vector<std::uint8_t> bytes;
  for (const Packet& packet : packets_) {
    // A packet that runs past the file, or past what is left of the budget, is skipped without a
    // finding.
    if (packet.length > budget || packet.start > file.size() || file.size() - packet.start < packet.length) continue;
    budget -= packet.length;
    // One buffer is reused, resized to each packet in turn.
    bytes.resize(static_cast<std::size_t>(packet.length));
    // A failed read is skipped without a finding.
    if (!file.read(packet.start, bytes.data(), bytes.size())) continue;
    const std::span<const std::uint8_t> block(bytes);
    const std::optional<std::string> fault =
        packet.kind == Packet::Kind::xmp ? xmp_fault(block) : exif_fault(block, packet.kind == Packet::Kind::exif_item);
    if (fault) {
      find(Severity::error, packet.kind == Packet::Kind::xmp ? "metadata.xmp" : "metadata.exif", packet.at, *fault);
    }
  }
}

// A grid item's output size against its tiles: its data (version, flags, rows
// and columns less one, then the output width and height, of 32 bits when
// flag 1 is set) is read from the file, the tiles' size from the ispe of the
// first tile its dimg reference names.
void RuleChecker::read_grids(ByteSource& file) {
  for (const ItemInfo& grid : items_) {
    if (grid.type != "grid"_4cc) continue;
    // The item's first real extent is read; the iloc entry's own marker is passed over.
    const auto extent = std::find_if(extents_.begin(), extents_.end(),
                                     [&](const Extent& e) { return e.item == grid.id && e.length != UINT64_MAX; });
    if (extent == extents_.end() || extent->data_reference != 0 || (!extent->in_file && !extent->in_idat)) continue;
    if (extent->in_idat && !idat_start_) continue;
    const std::uint64_t start = extent->in_idat ? *idat_start_ + extent->offset : extent->offset;
    std::array<std::uint8_t, 12> data{};
    // At most 12 bytes are read: a wide header needs 12, a narrow one 8.
    const std::uint64_t length = std::min<std::uint64_t>(extent->length, data.size());
    if (length < 8 || start > file.size() || file.size() - start < length ||
        !file.read(start, data.data(), static_cast<std::size_t>(length))) {
      continue;
    }
    const bool wide = (data[1] & 1) != 0;
    // Only version 0 is read; a wide header from an extent shorter than 12 bytes is skipped.
    if (data[0] != 0 || (wide && length < 12)) continue;
    // Rows and columns are stored less one: bytes 1 and 2 give 2 rows of 3 columns, 6 tiles.
    const std::uint64_t rows = data[2] + 1u, columns = data[3] + 1u;
    const auto big_endian = [&](std::size_t at, std::size_t bytes) {
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | data[at + i];
      return v;
    };
    const std::size_t each = wide ? 4 : 2;
    // Width and height follow the 4 header bytes, 2 bytes each, or 4 when flag 1 is set.
    const std::uint64_t width = big_endian(4, each), height = big_endian(4 + each, each);
    // Its tiles, row by row: as many as its rows times its columns.
    std::uint64_t named = 0;
    for (const ItemReference& r : item_references_) {
      // Every dimg reference from this grid counts its tiles (its IDs after the from ID), so split
      // references add up.
      if (r.type == "dimg"_4cc && !r.ids.empty() && r.ids[0] == grid.id) named += r.ids.size() - 1;
    }
    if (named != rows * columns) {
      find(Severity::error, "items.grid_tiles", grid.offset,
           "grid item " + n(grid.id) + " has " + n(rows) + " rows of " + n(columns) + " tiles (" + n(rows * columns) +
               "), its dimg names " + n(named));
    }
    // The tile size is taken from the first tile of the first dimg reference that names any.
    const auto tiles = std::find_if(item_references_.begin(), item_references_.end(), [&](const ItemReference& r) {
      return r.type == "dimg"_4cc && r.ids.size() >= 2 && r.ids[0] == grid.id;
    });
    if (tiles == item_references_.end()) continue;
    std::pair<std::uint64_t, std::uint64_t> tile{0, 0};
    for (const Association& a : associations_) {
      if (a.item != tiles->ids[1]) continue;
      // Each ispe associated with the tile replaces the one before, so the last one listed wins.
      for (const auto& [index, essential] : a.properties) {
        if (index >= 1 && index <= property_sizes_.size() &&
            property_sizes_[static_cast<std::size_t>(index - 1)].first != 0) {
          tile = property_sizes_[static_cast<std::size_t>(index - 1)];
        }
      }
    }
    // A tile without a known size leaves the coverage unchecked.
    if (tile.first == 0 || tile.second == 0) continue;
    // Only an output larger than the tiles is reported: 3 columns of 512 cover 1536, so a width of
    // 1600 draws a finding and 1500 does not.
    if (width > columns * tile.first || height > rows * tile.second) {
      find(Severity::error, "items.grid", grid.offset,
           "grid item " + n(grid.id) + " is " + n(width) + " x " + n(height) + ", its " + n(columns) + " x " +
               n(rows) + " tiles of " + n(tile.first) + " x " + n(tile.second) + " cover only " +
               n(columns * tile.first) + " x " + n(rows * tile.second));
    }
  }
}

// Each table read entry by entry: counts, sums and order, as the rules need them.
void RuleChecker::read_track_tables(ByteSource& file, Track& track) {
  const TrackTables& t = track.tables;
  // Reports the reader's fault, if any, and returns whether there was one.
  const auto faulty = [&](const TableReader& reader, const TableBox& box, std::uint64_t at) {
    const auto fault = table_fault(reader, box);
    if (fault) find(Severity::error, "tables.entry_count", at, *fault);
    return fault.has_value();
  };
  if (t.stts) {
    TimeRuns runs(file, *t.stts);
    Sums sums{track.stts.offset, 0, 0, false};
    while (const auto run = runs.next()) {
      sums.samples += run->samples;
      // Widened before multiplying, so a run's count times its duration does not wrap at 32 bits.
      sums.duration += std::uint64_t{run->samples} * run->duration;
    }
    // Sums are trusted by evaluate only when the table's bytes held all its declared entries.
    sums.read = !faulty(runs, *t.stts, track.stts.offset);
    track.stts = sums;
  }
  if (t.ctts) {
    OffsetRuns runs(file, *t.ctts);
    Sums sums{track.ctts.offset, 0, 0, false};
    while (const auto run = runs.next()) sums.samples += run->samples;
    sums.read = !faulty(runs, *t.ctts, track.ctts.offset);
    track.ctts = sums;
  }
  if (t.sizes) {
    SampleSizes sizes(file, *t.sizes);
    // The declared count stands as the sample count even when sizes are constant.
    track.stsz.samples = sizes.declared();
    // A table of sizes is read to its end only to know that its bytes hold it.
    while (sizes.constant() == 0 && sizes.next()) {
    }
    track.stsz.read = !faulty(sizes, *t.sizes, track.stsz.offset);
  }
  if (t.offsets) {
    ChunkOffsets offsets(file, *t.offsets);
    while (const auto at = offsets.next()) {
      track.lowest_chunk = std::min(track.lowest_chunk, *at);
      track.highest_chunk = std::max(track.highest_chunk, *at);
    }
    // The chunk count is kept only when the table's bytes hold all its entries; evaluate and
    // walk_chunks act only when it is set.
    if (!faulty(offsets, *t.offsets, track.chunk_offset_box)) track.chunks = offsets.declared();
  }
  if (t.stsc) {
    ChunkRuns runs(file, *t.stsc);
    std::uint64_t previous = 0, i = 0;
    bool sound = true;
    while (const auto run = runs.next()) {
      ++i;
      const std::uint64_t first = run->first_chunk;
      // The first entry must start at chunk 1 and each later one after the one before; the first
      // break is reported and reading stops.
      if ((i == 1 && first != 1) || (i > 1 && first <= previous)) {
        find(Severity::error, "tables.stsc_chunks", track.stsc_offset,
             "stsc entry " + n(i) + " begins at chunk " + n(first) +
                 (i == 1 ? ", not at chunk 1" : ", not after chunk " + n(previous)));
        sound = false;
        break;
      }
      if (run->samples == 0) {
        find(Severity::error, "tables.stsc_chunks", track.stsc_offset,
             "stsc entry " + n(i) + " gives its chunks 0 samples");
        sound = false;
        break;
      }
      previous = first;
    }
    // last_first_chunk is set only for a table read whole without a break, so a broken stsc is not
    // compared with the chunk count.
    if (!faulty(runs, *t.stsc, track.stsc_offset) && sound) track.last_first_chunk = previous;
  }
  if (t.stss) {
    SyncSamples sync(file, *t.stss);
    std::uint64_t previous = 0, i = 0;
    while (const auto sample = sync.next()) {
      ++i;
      // Sample numbers must strictly rise from 1, so a 0 first entry is reported with its own
      // message.
      if (*sample <= previous) {
        find(Severity::error, "tables.sync_samples", track.stss_offset,
             "stss entry " + n(i) + " names sample " + n(*sample) +
                 (previous == 0 ? ", and samples count from 1" : ", not after sample " + n(previous)));
        // Cleared so a broken table is not also compared with the sample count.
        previous = 0;
        break;
      }
      previous = *sample;
    }
    // A fault is reported, but the last sync sample read is still compared with the track's
    // samples.
    faulty(sync, *t.stss, track.stss_offset);
    track.last_sync = previous;
  }
}

// The chunks of every track in file order (each track's walk merged by
// offset): each must lie whole in an mdat, none may overlap another, and a
// track's chunk should not be far in time from the other tracks' chunks around
// it. Each track's samples are walked once; the memory is a few windows a track.
void RuleChecker::walk_chunks(ByteSource& file) {
  // Chunk by chunk, not sample by sample: a constant sample size and one stts
  // run can state billions of samples in a few bytes, and a chunk's place,
  // length and first decode time come from its tables' runs alone.
  struct Cursor {
    // The track the cursor walks.
    Track* track;
    ChunkWalk chunks;
    TimeRuns times;
    // The stts run the next chunk's first sample is in; a run of 0 samples means none has been
    // read yet.
    TimeRun run{};                    // the stts run the next chunk's first sample is in
    std::uint64_t run_first = 1;      // that run's first sample (1-based)
    double run_time = 0;              // and its decode time, in the media timescale
    // The chunk it stands at: where it lies and when its first sample is decoded.
    std::uint64_t start = 0, end = 0;
    double time = 0;
    bool at_chunk = false;
    bool told = false;  // its interleaving was told
  };
  std::vector<Cursor> cursors;
  for (Track& track : tracks_) {
    // Only tracks with a read chunk table, a nonzero timescale and an stts are walked; the others
    // keep the endpoint check in evaluate_tracks.
    if (!track.chunks || *track.chunks == 0 || !track.timescale || *track.timescale == 0 || !track.tables.stts) continue;
    cursors.push_back({&track, ChunkWalk(file, track.tables), TimeRuns(file, *track.tables.stts)});
    // Tells evaluate_tracks that this track's chunks were checked one by one.
    track.chunks_walked = true;
  }
  // The decode time of sample `number`, the runs read forward to it (chunks
  // come in sample order); nothing once stts holds no more samples.
  const auto time_of = [](Cursor& c, std::uint64_t number) -> std::optional<double> {
    // Reads runs forward until `number` falls in the current run. Runs of 3 samples of 1000 ticks
    // and 2 of 500 put sample 5 in the second run: run_time 3000, run_first 4, time 3000 + 1 * 500
    // = 3500.
    while (c.run.samples == 0 || number >= c.run_first + c.run.samples) {
      if (c.run.samples != 0) {
        c.run_time += static_cast<double>(c.run.samples) * c.run.duration;
        c.run_first += c.run.samples;
      }
      const auto run = c.times.next();
      // An stts with fewer samples than the chunks name ends the walk of this track.
      if (!run) return std::nullopt;
      c.run = *run;
    }
    return c.run_time + static_cast<double>(number - c.run_first) * c.run.duration;
  };
  const auto advance = [&time_of](Cursor& c) {
    const std::optional<Chunk> chunk = c.chunks.next();
    const std::optional<double> time = chunk ? time_of(c, chunk->first_sample) : std::nullopt;
    // A cursor with no further chunk, or no time for it, drops out of the merge.
    c.at_chunk = time.has_value();
    if (!c.at_chunk) return;
    c.start = chunk->offset;
    // Saturating, so a huge byte count ends at the top of the range instead of wrapping.
    c.end = add_saturating(chunk->offset, chunk->bytes);
    // Converted to seconds so tracks of different timescales compare.
    c.time = *time / static_cast<double>(*c.track->timescale);
  };
  for (Cursor& c : cursors) advance(c);
  std::uint64_t last_end = 0;
  const Track* last = nullptr;  // the track of the chunk before, and when it starts
  double last_time = 0;
  bool ordered = true;
  while (true) {
    Cursor* next = nullptr;
    for (Cursor& c : cursors) {
      // The cursor whose chunk starts lowest comes next; on a tie the earlier track keeps its
      // turn.
      if (c.at_chunk && (next == nullptr || c.start < next->start)) next = &c;
    }
    if (next == nullptr) break;
    Track& track = *next->track;
    // A chunk past the end of the file is told by evaluate_tracks; here only chunks inside the
    // file are checked against mdat boxes.
    if (next->start < file_size_) {
      const TopBox* b = top_at(next->start);
      // The chunk must start past the mdat's 8-byte header and end within it.
      const bool inside =
          b != nullptr && b->type == "mdat"_4cc && next->start >= b->offset + 8 && next->end <= b->offset + b->size;
      if (!inside) {
        find(Severity::error, "tables.chunk_in_mdat", track.chunk_offset_box,
             "a chunk of track " + n(track.id.value_or(0)) + " [" + n(next->start) + ", " + n(next->end) +
                 ") is not inside an mdat");
      }
    }
    // In file order a chunk starting before the previous chunk's end overlaps it.
    if (ordered && last != nullptr && next->start < last_end) {
      find(Severity::error, "tables.chunk_overlap", track.chunk_offset_box,
           "a chunk of track " + n(track.id.value_or(0)) + " at " + n(next->start) + " overlaps one of track " +
               n(last->id.value_or(0)) + " that ends at " + n(last_end));
    }
    // Compared with the chunk before when it belongs to another track; each track is told at most
    // once. Chunks at 0.2 s and 1.5 s differ by 1.3 s and draw the warning.
    if (ordered && last != nullptr && last != next->track && !next->told &&
        std::abs(next->time - last_time) > INTERLEAVE_SECONDS) {
      next->told = true;
      find(Severity::warning, "layout.interleave", track.chunk_offset_box,
           "track " + n(track.id.value_or(0)) + "'s chunk at " + n(next->start) + " starts at " +
               std::to_string(next->time).substr(0, std::to_string(next->time).find('.') + 4) + " s, beside track " +
               n(last->id.value_or(0)) + "'s at " +
               std::to_string(last_time).substr(0, std::to_string(last_time).find('.') + 4) +
               " s: a player reading in order must hold the difference");
    }
    last_end = next->end;
    last = next->track;
    last_time = next->time;
    const std::uint64_t previous = next->start;
    advance(*next);
    // A track whose chunks go back in the file cannot be merged in file order.
    if (next->at_chunk && next->start < previous) ordered = false;
  }
}

Findings RuleChecker::take() {
  // Closes every box still open and flushes the runs of the last moof, which had no mdat after it.
  close_to(0);
  runs_end(std::nullopt);
  if (!not_mp4_) evaluate();
  // Input that is not an MP4 gives no findings at all, and the checker is reset for the next file.
  if (not_mp4_) {
    reset();
    return {};
  }
  std::vector<Finding> out = std::move(findings_);
  // Each capped rule gains one info finding with the number left out, at the offset of its last
  // listed finding, which exists since the first ones were kept.
  for (const auto& counted : counts_) {
    const std::string_view rule = counted.first;
    const std::uint64_t count = counted.second;
    if (count <= MAX_FINDINGS_PER_RULE) continue;
    const auto last = std::find_if(out.rbegin(), out.rend(), [&](const Finding& f) { return f.rule == rule; });
    out.push_back({Severity::info, rule, last->offset,
                   std::to_string(count - MAX_FINDINGS_PER_RULE) + " more findings of this rule, not listed"});
  }
  // Stable, so findings at one offset keep the order they were found in.
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  Findings found{std::move(out), errors_, warnings_};
  reset();
  return found;
}

void RuleChecker::evaluate() {
  if (top_.empty()) return;
  // The first top-level box of a type, or nullptr.
  const auto first = [&](const FourCC& type) -> const TopBox* {
    for (const TopBox& t : top_) {
      if (t.type == type) return &t;
    }
    return nullptr;
  };
  const TopBox* ftyp = first("ftyp"_4cc);
  const TopBox* moov = first("moov"_4cc);
  const TopBox* meta = first("meta"_4cc);
  // An ftyp that is not the first box is an error; with neither ftyp nor styp only a warning is
  // given.
  if (ftyp != nullptr && ftyp != &top_.front()) {
    find(Severity::error, "structure.ftyp_first", ftyp->offset,
         "ftyp comes after " + name(top_.front().type) + " @ " + n(top_.front().offset) +
             ": readers that look at the first box do not know the file");
  } else if (ftyp == nullptr && first("styp"_4cc) == nullptr) {
    find(Severity::warning, "structure.ftyp_first", top_.front().offset,
         "no ftyp: readers must guess the brand (" + name(top_.front().type) + " comes first)");
  }
  if (moov == nullptr && meta == nullptr && moofs_ == 0) {
    find(Severity::error, "structure.movie", top_.front().offset, "no moov, no movie fragments and no meta");
  } else if (moov != nullptr && moov->whole && tracks_.empty() && moofs_ == 0) {
    find(Severity::info, "structure.movie", moov->offset, "the moov holds no track: there is nothing to play");
  }
  // Fragments need an mvex in the moov, and each track with an ID needs a trex of that ID.
  if (moov != nullptr && moofs_ > 0) {
    if (!mvex_) {
      find(Severity::error, "fragments.mvex", first_moof_,
           "movie fragments follow a moov with no mvex: readers do not look for them");
    } else {
      for (const Track& track : tracks_) {
        if (!track.id) continue;
        const bool found = std::any_of(trex_.begin(), trex_.end(), [&](const Trex& t) { return t.track == *track.id; });
        if (!found) {
          find(Severity::error, "fragments.trex", track.offset, "track " + n(*track.id) + " has no trex in mvex");
        }
      }
    }
  }
  if (sidx_next_ || !sidx_starts_.empty()) {
    for (const auto& reference : sidx_starts_) {
      const std::uint64_t sidx = reference.first, start = reference.second;
      const TopBox* at = top_at(start);
      // A boundary must be where a top-level box begins, or the end of the file; only the first
      // bad one is reported.
      const bool boundary = start == file_size_ || (at != nullptr && at->offset == start);
      if (!boundary) {
        find(Severity::error, "fragments.sidx", sidx,
             "a sidx reference starts or ends at " + n(start) + ", which is not where a box begins");
        break;
      }
    }
  }
  for (const auto& pointer : tfra_moofs_) {
    const std::uint64_t entry = pointer.first, moof = pointer.second;
    const TopBox* at = top_at(moof);
    // The entry must point exactly at the start of a top-level moof.
    const bool found = at != nullptr && at->offset == moof && at->type == "moof"_4cc;
    if (!found) {
      find(Severity::error, "fragments.tfra", entry, "tfra entry points at " + n(moof) + ", where no moof begins");
    }
  }
  evaluate_tracks();
  evaluate_items();
  evaluate_layout();
}

void RuleChecker::evaluate_tracks() {
  std::uint64_t longest = 0;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const Track& t = tracks_[i];
    if (t.id) {
      if (*t.id == 0) find(Severity::error, "tracks.id", t.tkhd_offset, "track ID 0, which no track may have");
      // Each later track sharing an earlier ID is reported once, at its own tkhd.
      for (std::size_t j = 0; j < i; ++j) {
        if (tracks_[j].id == t.id) {
          find(Severity::error, "tracks.id", t.tkhd_offset, "track ID " + n(*t.id) + " is the ID of an earlier track too");
          break;
        }
      }
      // A next track ID of 0 is not compared.
      if (next_track_id_ && *next_track_id_ != 0 && *t.id >= *next_track_id_) {
        find(Severity::warning, "tracks.next_id", t.tkhd_offset,
             "track ID " + n(*t.id) + " is not below mvhd's next track ID " + n(*next_track_id_));
      }
    }
    for (const Track::Reference& ref : t.references) {
      for (const std::uint64_t id : ref.ids) {
        const bool found = std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& o) { return o.id == id; });
        // ID 0 in a reference is not looked up.
        if (!found && id != 0) {
          find(Severity::error, "tracks.reference", ref.offset,
               name(ref.type) + " refers to track " + n(id) + ", which the file does not have");
        }
      }
    }
    for (const SampleEntry& e : t.entries) {
      const EntryKind* kind = entry_kind(e.format);
      // The handler check applies only to tracks whose handler is vide or soun.
      const bool misplaced =
          kind != nullptr && (t.handler == "vide"_4cc || t.handler == "soun"_4cc) && t.handler != kind->handler;
      if (misplaced) {
        find(Severity::error, "tracks.handler_entry", e.offset,
             name(e.format) + " sample entry in a track whose handler is " + name(t.handler) +
                 ", where it belongs under " + name(kind->handler));
      }
      // An entry under another kind's handler is read in that kind's layout, so
      // its boxes are not where its format puts them: that fault is told above.
      if (!misplaced && kind != nullptr && kind->config[0] != NONE && !has(e.boxes, kind->config[0]) &&
          !has(e.boxes, kind->config[1])) {
        find(Severity::error, "tracks.codec_config", e.offset,
             name(e.format) + " sample entry has no " + name(kind->config[0]) + ": decoders lack its configuration");
      }
      // A sound track times its samples best in its own rate (1024 samples a
      // frame is 1024 ticks); another timescale rounds each sample's time.
      if (t.handler == "soun"_4cc && e.sample_rate != 0 && t.timescale && *t.timescale != 0 &&
          *t.timescale % e.sample_rate != 0 && &e == &t.entries.front()) {
        find(Severity::warning, "tracks.audio_timescale", t.mdhd_offset,
             "sound track timescale " + n(*t.timescale) + " is not a multiple of its sample rate " + n(e.sample_rate));
      }
      // Data references are 1-based: 0, or one past dref's count, is reported.
      if (t.dref_entries && (e.data_reference == 0 || e.data_reference > *t.dref_entries)) {
        find(Severity::error, "tables.data_reference", e.offset,
             name(e.format) + " sample entry names data reference " + n(e.data_reference) + ", dref has " +
                 n(*t.dref_entries));
      }
    }
    // The stored stbl auxiliary counts are judged against stsz's sample count and the chunk count,
    // 0 when the chunk table was not read whole.
    if (t.stsz.read) auxiliary_check(t.auxiliary, "stbl"_4cc, t.stsz.samples, t.chunks.value_or(0));
    // Sample counts are compared only when both tables were read whole.
    if (t.stts.read && t.has_stsz && t.stsz.read && t.stts.samples != t.stsz.samples) {
      find(Severity::error, "tables.sample_count", t.stsz.offset,
           "stsz counts " + n(t.stsz.samples) + " samples, stts " + n(t.stts.samples));
    }
    if (t.has_ctts && t.ctts.read && t.has_stsz && t.stsz.read && t.ctts.samples != t.stsz.samples) {
      find(Severity::error, "tables.composition_count", t.ctts.offset,
           "ctts counts " + n(t.ctts.samples) + " samples, stsz " + n(t.stsz.samples));
    }
    // last_first_chunk stays at its default when stsc was broken or not read, so only a sound stsc
    // is compared.
    if (t.chunks && t.last_first_chunk > *t.chunks) {
      find(Severity::error, "tables.stsc_chunks", t.stsc_offset,
           "stsc names chunk " + n(t.last_first_chunk) + ", the chunk offsets count " + n(*t.chunks));
    }
    if (t.stsz.read && t.last_sync > t.stsz.samples) {
      find(Severity::error, "tables.sync_samples", t.stss_offset,
           "stss names sample " + n(t.last_sync) + ", the track has " + n(t.stsz.samples));
    }
    // A chunk starting at or past the file size is past the end.
    if (t.chunks && *t.chunks > 0 && t.highest_chunk >= file_size_) {
      find(Severity::error, "tables.chunk_in_file", t.chunk_offset_box,
           "a chunk begins at " + n(t.highest_chunk) + ", past the end of the file (" + n(file_size_) + " bytes)");
    } else if (t.chunks && *t.chunks > 0 && !t.chunks_walked) {
      // For tracks not walked chunk by chunk, only the lowest and highest chunk starts are checked
      // against mdat payloads, and only the first failure is reported.
      for (const std::uint64_t at : {t.lowest_chunk, t.highest_chunk}) {
        const bool inside = std::any_of(top_.begin(), top_.end(), [&](const TopBox& b) {
          return b.type == "mdat"_4cc && at >= b.offset + 8 && at < b.offset + b.size;
        });
        if (!inside) {
          find(Severity::error, "tables.chunk_in_mdat", t.chunk_offset_box,
               "a chunk begins at " + n(at) + ", which is not inside an mdat");
          break;
        }
      }
    }
    // Compared only for a track with samples and both tables read whole.
    if (t.stts.read && t.stsz.read && t.stsz.samples > 0 && t.mdhd_duration != t.stts.duration) {
      find(Severity::error, "tables.media_duration", t.mdhd_offset,
           "mdhd duration " + n(t.mdhd_duration) + ", the samples of stts last " + n(t.stts.duration));
    }
    // Each duration is rounded to the movie's timescale on its own: a tick apart is the same.
    if (t.edit_sum && (t.tkhd_duration > *t.edit_sum + 1 || *t.edit_sum > t.tkhd_duration + 1)) {
      find(Severity::warning, "tables.edit_duration", t.tkhd_offset,
           "tkhd duration " + n(t.tkhd_duration) + ", the edit list lasts " + n(*t.edit_sum));
    }
    longest = std::max(longest, t.tkhd_duration);
  }
  // An mvhd duration of 0 is not compared.
  if (movie_timescale_ && longest > movie_duration_ && movie_duration_ != 0) {
    find(Severity::warning, "tables.movie_duration", mvhd_offset_,
         "mvhd duration " + n(movie_duration_) + " is shorter than the longest track's " + n(longest));
  }
}

void RuleChecker::evaluate_items() {
  if (items_.empty()) return;
  // The items, the located items and the sized ones as sets, looked up rather
  // than searched: a meta of many items costs their number, not its square.
  std::set<std::uint64_t> ids;
  for (const ItemInfo& item : items_) {
    // insert returns false for an ID seen before, so each repeat is reported at its own infe.
    if (!ids.insert(item.id).second) {
      find(Severity::error, "items.id", item.offset, "item ID " + n(item.id) + " is the ID of an earlier item too");
    }
  }
  const auto item_exists = [&ids](std::uint64_t id) { return ids.count(id) != 0; };
  std::set<std::uint64_t> located_items;
  // The marker entries count too, so an item with an iloc entry but no extents is located.
  for (const Extent& e : extents_) located_items.insert(e.item);
  std::set<std::uint64_t> sized_items;
  for (const Association& a : associations_) {
    for (const auto& [index, essential] : a.properties) {
      // An item is sized when any of its associations names an ispe.
      if (index >= 1 && index <= properties_.size() && properties_[static_cast<std::size_t>(index - 1)] == "ispe"_4cc) {
        sized_items.insert(a.item);
      }
    }
  }
  if (primary_ && !item_exists(primary_->second)) {
    find(Severity::error, "items.primary", primary_->first,
         "pitm names item " + n(primary_->second) + ", which iinf does not list");
  }
  for (const ItemInfo& info : items_) {
    if (coded_item(info.type)) {
      if (located_items.count(info.id) == 0) {
        find(Severity::error, "items.location", info.offset,
             name(info.type) + " item " + n(info.id) + " has no iloc entry: its data cannot be found");
      }
    }
    if (image_item(info.type)) {
      if (sized_items.count(info.id) == 0) {
        find(Severity::error, "items.ispe", info.offset,
             name(info.type) + " item " + n(info.id) + " has no ispe: its size is unknown");
      }
    }
  }
  for (const Extent& e : extents_) {
    if (e.length == UINT64_MAX) continue;
    // Compared by subtraction so offset + length cannot overflow; only extents in this file are
    // checked.
    if (e.in_file && e.data_reference == 0 && (e.offset > file_size_ || e.length > file_size_ - e.offset)) {
      find(Severity::error, "items.extent", e.at,
           "an extent of item " + n(e.item) + " [" + n(e.offset) + ", +" + n(e.length) +
               ") reaches past the end of the file (" + n(file_size_) + " bytes)");
    } else if (e.in_idat && (!idat_size_ || e.offset > *idat_size_ || e.length > *idat_size_ - e.offset)) {
      find(Severity::error, "items.extent", e.at,
           "an extent of item " + n(e.item) + " reaches past the end of the idat (" + n(idat_size_.value_or(0)) +
               " bytes)");
    }
  }
  for (const Association& a : associations_) {
    for (const auto& [index, essential] : a.properties) {
      // Index 0 passes both checks; indexes past the ipco's properties are reported.
      if (index > properties_.size()) {
        find(Severity::error, "items.property_index", a.offset,
             "item " + n(a.item) + " is given property " + n(index) + ", ipco holds " + n(properties_.size()));
      } else if (index >= 1 && transformative(properties_[static_cast<std::size_t>(index - 1)]) && !essential) {
        find(Severity::warning, "items.essential", a.offset,
             "item " + n(a.item) + ": " + name(properties_[static_cast<std::size_t>(index - 1)]) +
                 " is not marked essential, so a reader may show the image untransformed");
      }
    }
  }
  for (const ItemReference& ref : item_references_) {
    for (const std::uint64_t id : ref.ids) {
      // The from ID is checked along with the to IDs.
      if (!item_exists(id)) {
        find(Severity::error, "items.reference", ref.offset,
             name(ref.type) + " names item " + n(id) + ", which iinf does not list");
      }
    }
  }
}

void RuleChecker::evaluate_layout() {
  std::optional<std::uint64_t> first_mdat;
  std::uint64_t padding = 0, padding_at = 0;
  for (TopBox& b : top_) {
    if (b.type == "mdat"_4cc) {
      if (!first_mdat) first_mdat = b.offset;
      for (const Track& t : tracks_) {
        // An mdat counts as referenced when a track's lowest-to-highest chunk range overlaps it,
        // not only when a chunk lies in it.
        if (t.chunks && *t.chunks > 0 && t.lowest_chunk < b.offset + b.size && t.highest_chunk >= b.offset) {
          b.referenced = true;
        }
      }
      for (const Extent& e : extents_) {
        if (e.in_file && e.length != UINT64_MAX && e.offset < b.offset + b.size && e.offset + e.length > b.offset) {
          b.referenced = true;
        }
      }
      // An mdat of 8 bytes or fewer holds no media and is not reported.
      if (!b.referenced && b.size > 8) {
        find(Severity::warning, "layout.unreferenced_media", b.offset,
             "no sample or item refers to the " + n(b.size - 8) + " bytes of this mdat");
      }
    } else if (b.type == "moov"_4cc && first_mdat && !tracks_.empty()) {
      find(Severity::warning, "layout.moov_after_media", b.offset,
           "moov comes after the mdat @ " + n(*first_mdat) + ": a player must read to the end before it can play");
    } else if (b.type == "free"_4cc || b.type == "skip"_4cc) {
      // All free and skip boxes add up to one total, reported at the first of them.
      if (padding == 0) padding_at = b.offset;
      padding += b.size;
    }
  }
  if (padding > PADDING_LIMIT && padding > file_size_ / 10) {
    find(Severity::warning, "layout.padding", padding_at,
         n(padding) + " bytes of free and skip boxes, " + n(padding * 100 / std::max<std::uint64_t>(file_size_, 1)) +
             "% of the file");
  }
}

}  // namespace boxwalk

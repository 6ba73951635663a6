// records.h: what a listing finds, as plain records, and the printer it tells.
//
// The walker and the decoders describe each box, item, tag and report once, to
// a Printer; they never format output themselves. The printer chosen at start
// decides what a record looks like: text lines for people (TextPrinter) or JSON
// Lines for scripts (JsonPrinter). Records point into the file's bytes and are
// only valid during the call that receives them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "bytes/box.h"

namespace boxwalk {

// What a listing shows. `plain`: the first `moov`, one line per child, its
// `udta` children walked. `all`: every top-level box, every container
// opened, `keys` listed, and each value the decoders know decoded, with the
// offset of every box on its line.
enum class Mode { plain, all };

// A box as the listing shows it.
struct BoxRecord {
  FourCC type{};
  std::uint64_t offset = 0;       // absolute offset of its first header byte
  std::uint64_t size = 0;         // as resolved from its header
  std::size_t header_length = 8;  // 8, or 16 with a 64-bit size
  std::size_t depth = 0;          // indentation level of its line
  // The types of the boxes the listing opened to reach it, outermost first,
  // ending with its own type.
  std::span<const FourCC> path;
  // A second top-level `moov`, which players pass over (Mode::all lists it).
  bool ignored = false;
  // Mode::all: how many bytes the box claims past the end of what holds it (0:
  // it is whole), and whether that end is the end of the file or of its
  // container. Its contents are listed up to that end.
  std::uint64_t missing = 0;
  bool past_file_end = false;
  // What people call the box (an item-list key, a user-data text): "Title" for
  // `©nam`. Decided by the decoders; empty when the type has no name of its own.
  std::string_view label{};
};

// One named value a decoder read from the bytes.
struct Field {
  enum class Kind {
    text,           // a text of the file, decoded to UTF-8: shown quoted
    word,           // the program's own form (a date, a language, a brand): bare
    number,         // unsigned, in decimal
    signed_number,  // signed, in decimal
    boolean,        // true or false
    type,           // one four-byte code of the file (a brand): `types` holds it
    types,          // a list of them (compatible brands)
    decimal,        // an exact decimal (fixed-point, degrees): `text` holds its digits
    unset,          // a value the file leaves unset (a date of 0): shown as "unset", JSON null
  };
  std::string_view name;  // a literal of the decoder: [a-z_]+
  Kind kind = Kind::word;
  std::string text;       // text and word
  std::uint64_t number = 0;
  std::int64_t signed_number = 0;
  bool boolean = false;
  std::vector<FourCC> types;

  static Field of_text(std::string_view name, std::string text) {
    return {name, Kind::text, std::move(text), 0, 0, false, {}};
  }
  static Field of_word(std::string_view name, std::string word) {
    return {name, Kind::word, std::move(word), 0, 0, false, {}};
  }
  // A short text of the file that reads as a word (a language, a prefix, a
  // property name): bare while it holds no blank, quote, '=', backslash or
  // control, so an ordinary one shows as it always has; else quoted as a text.
  static Field of_name(std::string_view name, std::string text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b <= 0x20 || b == '"' || b == '=' || b == '\\' || b == 0x7F;
    });
    return plain ? of_word(name, std::move(text)) : of_text(name, std::move(text));
  }
  // Digits as a decimal literal: "-0.25", "48.8584", "320".
  static Field of_decimal(std::string_view name, std::string digits) {
    return {name, Kind::decimal, std::move(digits), 0, 0, false, {}};
  }
  static Field of_unset(std::string_view name) {
    return {name, Kind::unset, "unset", 0, 0, false, {}};
  }
  static Field of_number(std::string_view name, std::uint64_t value) {
    return {name, Kind::number, {}, value, 0, false, {}};
  }
  static Field of_signed(std::string_view name, std::int64_t value) {
    return {name, Kind::signed_number, {}, 0, value, false, {}};
  }
  static Field of_boolean(std::string_view name, bool value) {
    return {name, Kind::boolean, {}, 0, 0, value, {}};
  }
  static Field of_type(std::string_view name, const FourCC& type) {
    return {name, Kind::type, {}, 0, 0, false, {type}};
  }
  static Field of_types(std::string_view name, std::vector<FourCC> types) {
    return {name, Kind::types, {}, 0, 0, false, std::move(types)};
  }
};

// One value of a box or an item as a decoder read it: its fields, or none when
// its bytes do not fit the layout the decoder knows; the printer then shows a
// preview of `head`.
struct DecodedValue {
  std::optional<std::uint32_t> type_indicator;  // the `data` type of an item value
  std::uint64_t offset = 0;  // absolute offset of the value's first byte
  std::uint64_t length = 0;  // its length in bytes
  Bytes head;                // its bytes, or (at top level) only the first 81 of them
  std::vector<Field> fields;
};

// A run of bytes of the file, where it lies and what it holds.
struct ByteRun {
  std::uint64_t offset = 0;  // absolute offset of the first byte
  Bytes bytes;
};

// The first value of a `data` child: its type indicator and value bytes.
struct DataValue {
  std::uint32_t type_indicator = 0;
  ByteRun value;
};

// An ordinary item-list entry.
struct ItemRecord {
  BoxRecord box;
  std::optional<DataValue> data;  // none: no `data` child with a value
  // Set when the item's type bytes index a key of the enclosing meta: the
  // key's name as the item's label shows it (cut to at most PREVIEW_LIMIT
  // bytes, at the start of a character), and whether it was cut.
  std::optional<std::uint32_t> key_index;
  Bytes key_label;
  bool key_cut = false;
  // Mode::all: every `data` value, decoded (empty: `data` above is shown).
  std::span<const DecodedValue> values;
};

// A free-form ("----") item: the last qualifying child of each kind.
struct FreeformRecord {
  BoxRecord box;
  std::optional<ByteRun> mean;  // text after the version and flags
  std::optional<ByteRun> name;
  std::optional<DataValue> data;
  // Mode::all: every `data` value, decoded (empty: `data` above is shown).
  std::span<const DecodedValue> values;
};

// A numbered entry inside a box that is not itself a box: a chapter of `chpl`,
// a sample entry of `stsd`.
struct EntryRecord {
  std::size_t depth = 0;
  std::uint32_t index = 0;   // 1-based
  std::uint64_t offset = 0;  // absolute offset of the entry
  std::vector<Field> fields;
  // Its `problem` field states damage to the file's structure, which --check
  // counts (other problems tell what a decoder could not read).
  bool damaged = false;
};

// One entry of a `keys` box.
struct KeyRecord {
  std::size_t depth = 0;
  std::uint32_t index = 0;  // 1-based
  std::uint64_t offset = 0; // absolute offset of the entry
  std::uint32_t size = 0;
  FourCC key_namespace{};
  ByteRun name;
  std::string_view label{};  // what people call the key ("Make"), or empty
};

// The first value record of an `Xtra` entry, and how it reads, as the Xtra
// decoder has decided.
struct XtraValue {
  enum class Kind {
    text,                  // type 8: UTF-16LE text, in `text`
    integer,               // type 19 of 8 bytes: little-endian, in `integer`
    integer_wrong_length,  // type 19 of another length: its bytes in `hex`
    date,                  // type 21: its bytes in `hex`
    other,                 // any other type: its first 32 bytes in `hex`
  };
  std::uint16_t type = 0;
  ByteRun data;
  Kind kind = Kind::other;
  std::string text;
  std::uint64_t integer = 0;
  Bytes hex;
};

// One entry of an `Xtra` block.
struct XtraRecord {
  std::size_t depth = 0;
  std::uint64_t offset = 0;       // from the start of the Xtra payload
  std::uint64_t file_offset = 0;  // absolute
  std::uint64_t size = 0;
  ByteRun name;
  std::uint32_t count = 0;
  std::optional<XtraValue> value;  // none: no usable first value
  // Mode::all: the first value decoded (empty: shown by its type as before).
  std::span<const Field> decoded;
};

// A bracketed report: structure that ends the listing of its range.
struct ReportRecord {
  enum class Kind {
    malformed,             // "[malformed @ P, size=S]"
    nesting_too_deep,      // "[nesting too deep @ P]"
    malformed_keys_entry,  // "[malformed keys entry @ O, size=S]"
    malformed_xtra_entry,  // "[malformed Xtra entry @ O, size=S]"
    malformed_xtra_tag,    // "[malformed Xtra tag @ O]"
    // Mode::all, at the top level: what the file's structure says went wrong.
    not_mp4,         // "[not an MP4 file: {format}]": at 0, in place of malformed
    empty_file,      // "[empty file]"
    trailing_bytes,  // "[{size} stray bytes @ P, too few for a box]"
    file_cut,        // "[file cut: {size} bytes missing from the end of {type} @ P]"
    not_finalised,   // "[no moov: mdat @ P runs to the end of the file: ...]"
    // Mode::all, in an item list: the list goes on at an item found inside
    // the item of `type` above, which reaches past the list.
    resynchronised,  // "[resynchronised @ P: an item begins inside {type}, which overruns its list]"
  };
  Kind kind = Kind::malformed;
  std::size_t depth = 0;
  std::uint64_t offset = 0;       // as the report states it
  std::uint64_t file_offset = 0;  // absolute
  std::optional<std::uint64_t> size;
  std::span<const FourCC> path;   // of the box whose contents it ends
  std::string_view format;        // not_mp4: the format the file's first bytes name
  FourCC type{};                  // file_cut: the type of the box that is cut;
                                  // resynchronised: of the item that overruns
};

// How a report reads, by its kind, in every printer. `word` names it (the JSON
// record's `report`, --check's problem); `line` is what its text line says (in
// brackets) and `problem` what --check says of it (then " @ " and its file
// offset), with {offset}, {size}, {s} (an "s" unless the size is 1), {type},
// {format} and {inside} (the boxes it lies in) filled in from the report.
// `no_boxes`: the file holds no box at all.
struct ReportForm {
  std::string_view word;
  std::string_view line;
  std::string_view problem;
  bool no_boxes = false;
};
constexpr ReportForm report_form(ReportRecord::Kind kind) {
  using Kind = ReportRecord::Kind;
  switch (kind) {
    case Kind::malformed:
      return {"malformed", "malformed @ {offset}, size={size}", "malformed box (size={size}){inside}"};
    case Kind::nesting_too_deep:
      return {"nesting_too_deep", "nesting too deep @ {offset}", "nesting too deep{inside}"};
    case Kind::malformed_keys_entry:
      return {"malformed_keys_entry", "malformed keys entry @ {offset}, size={size}",
              "malformed keys entry (size={size}){inside}"};
    case Kind::malformed_xtra_entry:
      return {"malformed_xtra_entry", "malformed Xtra entry @ {offset}, size={size}",
              "malformed Xtra entry (size={size}){inside}"};
    case Kind::malformed_xtra_tag:
      return {"malformed_xtra_tag", "malformed Xtra tag @ {offset}", "malformed Xtra tag{inside}"};
    case Kind::not_mp4:
      return {"not_mp4", "not an MP4 file: {format}", "not an MP4 file: {format}", true};
    case Kind::empty_file:
      return {"empty_file", "empty file", "empty file", true};
    case Kind::trailing_bytes:
      return {"trailing_bytes", "{size} stray byte{s} @ {offset}, too few for a box",
              "{size} byte{s} after the last box, too few for a box"};
    case Kind::file_cut:
      return {"file_cut", "file cut: {size} byte{s} missing from the end of {type} @ {offset}",
              "file cut: {size} byte{s} missing from the end of {type}"};
    case Kind::not_finalised:
      return {"not_finalised",
              "no moov: mdat @ {offset} runs to the end of the file: a recording that was not "
              "finalised, its index never written",
              "no moov: a recording that was not finalised, its mdat running to the end"};
    case Kind::resynchronised:
      return {"resynchronised",
              "resynchronised @ {offset}: an item begins inside {type}, which overruns its list",
              "an item begins inside {type}, which overruns its list{inside}"};
  }
  return report_form(Kind::malformed);
}

// Mode::all: what a conformance rule found (docs/RULES.md), shown as a report
// after the line of the record at its offset, one level below it.
struct FindingRecord {
  std::string_view severity;  // "error", "warning" or "info"
  std::string_view rule;      // its identifier: "tables.sample_count"
  std::uint64_t offset = 0;   // of the box, item or entry it names
  std::string_view message;   // what is wrong, with the numbers
  std::size_t depth = 0;      // of its line: one below the line it follows
};

// A listing held in memory grew past its limit (Printer::hold).
struct ListingTooLong {};

// Where the listing's records go. One call per line of the text listing, in
// file order, depth first.
class Printer {
 public:
  virtual ~Printer() = default;

  // A file is listed once, into memory, when its printer can hold the listing:
  // from hold(limit) on, what the records make is kept rather than written, and
  // a record that takes it past `limit` bytes throws ListingTooLong. release(true)
  // writes what was kept as it would have been written; release(false) forgets
  // it. A printer that cannot hold says false, and its file is read twice: once
  // to prove it can be read, once to print it.
  virtual bool hold(std::size_t /*limit*/) { return false; }
  virtual void release(bool /*write*/) {}

  // Mode::all: the rules' findings of the file being listed, told once all its
  // records are known and before its lines are written: while a listing is
  // held, before release(true); otherwise before its walk prints. Each is
  // written right after the first line of a record at its offset (the depth
  // given is ignored: one below that line); release(true) ends the file's
  // listing and writes any that no line took. The printer keeps copies.
  virtual void findings(std::span<const FindingRecord> /*found*/) {}

  // A file's listing starts (before it is read), its size is known, or it
  // could not be read ("read: ..."). `path` is the argument as text.
  virtual void file_opened(std::string_view path) = 0;
  virtual void file_read(std::string_view path, std::uint64_t size) = 0;
  virtual void file_failed(std::string_view path, std::string_view error) = 0;
  // Between the listings of two files.
  virtual void next_file() = 0;

  // The `moov` and its children, with their offsets.
  virtual void moov_box(const BoxRecord& box) = 0;
  // A box the walker opens; `skips_vfh` when a full `meta` skips its 4 bytes
  // of version and flags.
  virtual void container(const BoxRecord& box, bool skips_vfh) = 0;
  // A box the walker shows with a preview of its payload.
  virtual void leaf(const BoxRecord& box, const ByteRun& payload) = 0;
  // Mode::all: a box shown by what a decoder read from it (no values: the box
  // line alone, as for `mdat`).
  virtual void decoded(const BoxRecord& box, std::span<const DecodedValue> values) = 0;
  // Mode::all: an entry of a decoded box, one level below it.
  virtual void entry(const EntryRecord& entry) = 0;
  virtual void item(const ItemRecord& item) = 0;
  virtual void freeform(const FreeformRecord& item) = 0;
  virtual void key(const KeyRecord& key) = 0;
  virtual void xtra_tag(const XtraRecord& tag) = 0;
  virtual void report(const ReportRecord& report) = 0;

  // Whether a box below the top level whose size field is 0 is reported as
  // malformed wherever it lies, as Mode::all always reports it. The plain text
  // listing keeps its older reading: the last box of a range that ends at the
  // end of the file reaches to that end, and elsewhere the report gives the
  // size it would have.
  virtual bool zero_size_malformed() const { return false; }
};

}  // namespace boxwalk

// json_printer.h: the listing as JSON Lines, for scripts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "records/records.h"
#include "print/text_printer.h"

namespace boxwalk {

// Appends `bytes` as a JSON string: UTF-8 passes, each maximal ill-formed
// subpart becomes U+FFFD; quote and backslash are escaped, and every control
// character (U+0000..U+001F, U+007F..U+009F) and bidirectional control
// (U+202A..U+202E, U+2066..U+2069) is written as \uXXXX, so the text is safe
// on a terminal too. Returns false when some byte was replaced.
bool append_json_string(std::string& out, Bytes bytes);

// A box type as a JSON string: its four bytes read as ISO-8859-1 (lossless).
void append_json_type(std::string& out, const FourCC& type);

// A finding as a JSON record: {"record":"finding","severity":...,"rule":...,
// "offset":...,"depth":...,"message":...}.
std::string finding_json(const FindingRecord& finding);

// One JSON object per record, one line each, written and flushed as soon as it
// is known (or held with the file's listing, Printer::hold). Numbers are exact 64-bit integers; texts are whole.
class JsonPrinter final : public Printer {
 public:
  explicit JsonPrinter(std::ostream& out);

  bool hold(std::size_t limit) override { return lines_.hold(limit); }
  void release(bool write) override { lines_.release(write); }
  void findings(std::span<const FindingRecord> found) override { lines_.findings(found); }

  // A script is told the size a box declares, never one made up for it.
  bool zero_size_malformed() const override { return true; }

  void file_opened(std::string_view path) override;
  void file_read(std::string_view path, std::uint64_t size) override;
  void file_failed(std::string_view path, std::string_view error) override;
  void next_file() override;
  void moov_box(const BoxRecord& box) override;
  void container(const BoxRecord& box, bool skips_vfh) override;
  void leaf(const BoxRecord& box, const ByteRun& payload) override;
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override;
  void entry(const EntryRecord& entry) override;
  void item(const ItemRecord& item) override;
  void freeform(const FreeformRecord& item) override;
  void key(const KeyRecord& key) override;
  void xtra_tag(const XtraRecord& tag) override;
  void report(const ReportRecord& report) override;

 private:
  ListingLines lines_;
  std::string line_;  // the record being written, its memory kept for the next
};

}  // namespace boxwalk

// rules.h: conformance rules for --check: inconsistencies between boxes that
// each read fine alone, found from the records of the --all listing.
//
// A RuleChecker is a Printer: it keeps the few facts each rule needs while the
// file is walked (counts, sums, identifiers; never a table's entries), and
// evaluates the rules when the findings are taken. The rules are described,
// with the clause each rests on, in docs/RULES.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "tables/track_tables.h"

namespace boxwalk {

// error: a reader may fail, lose data or show it wrongly. warning: allowed, but
// likely unintended, or unfriendly to players or to streaming. info: worth knowing.
enum class Severity { error, warning, info };

// "error", "warning", "info".
std::string_view severity_name(Severity severity);

// One broken rule: its identifier ("tracks.codec_config"), how much it matters,
// the offset of the box that breaks it, and what is wrong, with the numbers.
struct Finding {
  Severity severity = Severity::error;
  std::string_view rule;
  std::uint64_t offset = 0;
  std::string message;
  bool operator==(const Finding&) const = default;
};

// The findings of one rule a file's check lists; past them one info finding
// counts the rest, so a fault repeated in every fragment costs a few lines.
inline constexpr std::size_t MAX_FINDINGS_PER_RULE = 20;

// What the rules found in one file: the findings listed, in the order of their
// offsets (the order rules were evaluated in among findings at one offset), and
// how many errors and warnings there were, the unlisted ones counted.
struct Findings {
  std::vector<Finding> listed;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// Tells `out` the findings listed (Printer::findings), for a --all listing to
// show each at the record it names.
void tell_findings(const Findings& found, Printer& out);

class RuleChecker final : public Printer {
 public:
  // The findings of the file listed last; the checker is then ready for the next file.
  Findings take();

  // Reads the sample tables of the file listed last, in windows, once its walk
  // is over (the listing's AfterWalk): their rules and the chunks' need every entry.
  void read_tables(ByteSource& file);

  // It writes nothing, so holding a listing costs nothing: one walk per file.
  bool hold(std::size_t) override { return true; }
  void release(bool write) override {
    if (!write) reset();
  }
  void file_opened(std::string_view) override { reset(); }
  void file_read(std::string_view, std::uint64_t size) override { file_size_ = size; }
  void file_failed(std::string_view, std::string_view) override {}
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord& box, bool skips_vfh) override;
  void leaf(const BoxRecord& box, const ByteRun& payload) override;
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override;
  void entry(const EntryRecord& entry) override;
  void item(const ItemRecord& item) override;
  void freeform(const FreeformRecord& item) override { box_seen(item.box, {}); }
  void key(const KeyRecord& record) override;
  void xtra_tag(const XtraRecord&) override {}
  void report(const ReportRecord& report) override;

 private:
  // A box still open: its children's types so far.
  struct Open {
    FourCC type{};
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::size_t level = 0;  // its path's length
    bool whole = true;      // not cut: its children can be counted
    std::map<FourCC, std::uint64_t> children;  // how many of each type
  };
  struct SampleEntry {
    FourCC format{};
    std::uint64_t offset = 0;
    std::uint64_t data_reference = 0;
    std::uint64_t sample_rate = 0;  // an audio entry's, in whole samples a second (0: none)
    std::vector<FourCC> boxes;  // every box inside it, at any depth
  };
  struct Sums {
    std::uint64_t offset = 0;
    std::uint64_t samples = 0;
    std::uint64_t duration = 0;
    bool read = false;  // the table's entries fit its payload
  };
  // The sample auxiliary information (senc, saiz, saio) of an stbl or traf:
  // (box offset, the count it states).
  struct Auxiliary {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> senc, saiz, saio;
  };
  struct Track {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> id;
    std::uint64_t tkhd_offset = 0;
    std::uint64_t tkhd_duration = 0;
    std::optional<std::uint64_t> edit_sum;  // elst durations, movie timescale
    std::uint64_t elst_offset = 0;
    std::optional<std::uint64_t> timescale;
    std::uint64_t mdhd_offset = 0;
    std::uint64_t mdhd_duration = 0;
    FourCC handler{};
    std::uint64_t hdlr_offset = 0;
    std::optional<std::uint64_t> dref_entries;
    std::uint64_t dref_offset = 0;
    std::vector<SampleEntry> entries;
    Sums stts, ctts, stsz;
    bool has_ctts = false, has_stsz = false;
    // Chunks: how many, and the lowest and highest offset (streamed).
    std::uint64_t chunk_offset_box = 0;
    std::optional<std::uint64_t> chunks;
    std::uint64_t lowest_chunk = UINT64_MAX, highest_chunk = 0;
    std::uint64_t stsc_offset = 0;
    std::uint64_t last_first_chunk = 0;  // the largest first chunk of stsc
    std::uint64_t stss_offset = 0;
    std::uint64_t last_sync = 0;
    struct Reference {
      FourCC type{};
      std::uint64_t offset = 0;
      std::vector<std::uint64_t> ids;
    };
    std::vector<Reference> references;
    TrackTables tables;         // where its sample tables lie
    Auxiliary auxiliary;        // of its stbl
    bool chunks_walked = false;  // each chunk was checked whole (read_tables)
    // Fragments: where the next tfdt should start.
    std::optional<std::uint64_t> next_decode_time;
  };
  struct Extent {
    std::uint64_t at = 0;  // the iloc entry
    std::uint64_t item = 0;
    bool in_idat = false;
    bool in_file = false;
    std::uint64_t data_reference = 0;  // 0: this file
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // UINT64_MAX: the iloc entry itself
  };
  struct ItemInfo {
    std::uint64_t id = 0;
    FourCC type{};
    std::uint64_t offset = 0;
    bool xmp = false;  // a mime item of XMP's content type
  };
  // An Exif or XMP block, read after the walk: the box or infe that names it.
  struct Packet {
    enum class Kind { xmp, exif, exif_item };
    std::uint64_t at = 0;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    Kind kind = Kind::xmp;
  };
  struct Association {
    std::uint64_t offset = 0;
    std::uint64_t item = 0;
    std::vector<std::pair<std::uint64_t, bool>> properties;  // index, essential
  };
  // One per top-level box (two per fragment), so kept small: 24 bytes.
  struct TopBox {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    FourCC type{};
    bool referenced = false;  // an mdat some chunk, run or extent points into
    bool whole = true;        // it does not reach past the end of the file
  };
  struct Run {
    std::uint64_t at = 0;  // the trun
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };

  void reset();
  void box_seen(const BoxRecord& box, std::span<const DecodedValue> values);
  void close_to(std::size_t level);
  void closed(const Open& box);
  void find(Severity severity, std::string_view rule, std::uint64_t offset, std::string message);
  void decoded_track_box(const BoxRecord& box, std::span<const Field> fields);
  void read_track_tables(ByteSource& file, Track& track);
  void walk_chunks(ByteSource& file);
  void read_grids(ByteSource& file);
  void read_packets(ByteSource& file);
  void range_check(std::uint64_t offset, std::span<const Field> fields);
  void decoded_fragment_box(const BoxRecord& box, std::span<const Field> fields);
  void decoded_item_box(const BoxRecord& box, std::span<const Field> fields);
  void runs_end(std::optional<TopBox> mdat);
  void evaluate();
  void location_check(std::uint64_t offset, std::string_view text, std::span<const DecodedValue> values);
  void evaluate_tracks();
  void evaluate_items();
  void evaluate_layout();
  Track* track_of(std::span<const FourCC> path);
  const TopBox* top_at(std::uint64_t offset) const;

  std::vector<Finding> findings_;
  std::vector<std::pair<std::string_view, std::uint64_t>> counts_;  // findings per rule
  std::uint64_t errors_ = 0, warnings_ = 0;
  std::uint64_t file_size_ = 0;
  bool not_mp4_ = false;
  std::vector<Open> open_;
  std::vector<TopBox> top_;  // in the order of their offsets
  std::map<FourCC, std::uint64_t> top_types_;  // how many of each type
  std::vector<Track> tracks_;
  // The decoded box or entry last seen at each depth, for the entries below it.
  std::vector<FourCC> owner_;
  // moov
  std::optional<std::uint64_t> movie_timescale_;
  std::uint64_t movie_duration_ = 0;
  std::uint64_t mvhd_offset_ = 0;
  std::optional<std::uint64_t> next_track_id_;
  bool mvex_ = false;
  struct Trex {
    std::uint64_t track = 0;
    std::uint64_t duration = 0;
    std::uint64_t size = 0;
  };
  std::vector<Trex> trex_;
  // fragments
  std::uint64_t moofs_ = 0;
  std::uint64_t first_moof_ = 0;
  std::optional<std::uint64_t> sequence_;
  std::uint64_t moof_offset_ = 0;
  struct Fragment {
    std::uint64_t track = 0;
    std::uint64_t tfhd_offset = 0;
    std::optional<std::uint64_t> duration, size, base;
    std::uint64_t time = 0;  // the durations of its runs
    bool trex = false;
    std::uint64_t samples = 0;  // of its runs
    std::uint64_t runs = 0;
    std::optional<std::uint64_t> next_run;  // where a run without a data offset starts
  } traf_;
  // Where the data of a traf that states no base starts: the moof, then the end of the traf before.
  std::optional<std::uint64_t> moof_data_end_;
  Auxiliary auxiliary_;  // of the stbl or traf being walked
  void auxiliary_end(const Open& holder);
  void auxiliary_check(const Auxiliary& aux, const FourCC& holder, std::uint64_t samples, std::uint64_t units);
  std::vector<Run> runs_;  // of the moof walked last, waiting for its mdat
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sidx_starts_;  // (sidx, a reference's start)
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tfra_moofs_;   // (entry, moof offset)
  std::optional<std::uint64_t> sidx_next_;  // the start of the next reference of the sidx walked last
  std::uint64_t sidx_offset_ = 0;
  std::uint64_t mfra_offset_ = 0, mfra_size_ = 0;
  // items of the file-level meta
  std::vector<ItemInfo> items_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> primary_;  // (pitm, item)
  std::vector<Extent> extents_;
  std::vector<Packet> packets_;
  std::optional<Extent> iloc_entry_;
  std::vector<FourCC> properties_;
  std::vector<Association> associations_;
  struct ItemReference {
    std::uint64_t offset = 0;
    FourCC type{};
    std::vector<std::uint64_t> ids;  // from, then the targets
  };
  std::vector<ItemReference> item_references_;
  std::optional<std::uint64_t> idat_size_;
  std::optional<std::uint64_t> idat_start_;  // its payload's offset
  // Each ipco property's width and height when it is an ispe (0 x 0: another property).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> property_sizes_;
  // protection: the sinf being walked
  struct Protection {
    std::uint64_t offset = 0;
    FourCC scheme{};
    bool tenc = false;
  };
  std::optional<Protection> sinf_;
  // metadata: the keys box of the meta walked last (its path's length), and
  // the highest index of its keys.
  struct Keys {
    std::uint64_t offset = 0;
    std::size_t level = 0;
    std::uint64_t count = 0;
  };
  std::optional<Keys> keys_;
};

}  // namespace boxwalk

// summary.h: --summary: the facts of a file at a glance, each with the boxes
// it was read from, collected from the records of the --all listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "records/records.h"
#include "summary/sample_tables.h"
#include "tables/track_tables.h"

namespace boxwalk {

// Where a fact was read: the box path ("moov/mvhd") and the offset of the box.
struct Source {
  std::string path;
  std::uint64_t offset = 0;
  bool operator==(const Source&) const = default;
};

// One store's word for a fact.
struct Stated {
  std::string value;
  Source source;
};

// A fact several stores may state: each as it was found, in file order.
struct Fact {
  std::vector<Stated> stated;
  bool empty() const { return stated.empty(); }
  // True when every store says the same (dates compared as instants).
  bool agrees() const;
  void add(std::string value, Source source) {
    stated.push_back({std::move(value), std::move(source)});
  }
};

struct TrackSummary {
  std::uint64_t id = 0;
  Source tkhd;
  bool enabled = true;
  double display_width = 0;  // tkhd: the size the track is shown at
  double display_height = 0;
  std::uint64_t rotation = 0;
  std::uint64_t presentation_duration = 0;  // tkhd, in the movie's timescale
  bool mirror = false;
  std::string handler;  // the handler type: vide, soun, ...
  std::string kind;     // as the hdlr decoder names it: video, sound, ...
  std::string handler_name;
  Source hdlr;
  std::string language;
  std::uint64_t timescale = 0;
  std::uint64_t media_duration = 0;
  Source mdhd;
  FourCC format{};  // the first sample entry's; an encrypted entry's original format
  Source entry;
  std::uint64_t width = 0;  // coded size, from the sample entry
  std::uint64_t height = 0;
  std::uint64_t channels = 0;
  std::uint64_t sample_rate = 0;
  std::string codec_name;
  std::string codec_string;
  // The configuration's profile and level by their names, and the bits of a
  // sample (video: the configuration's; PCM: the entry's sample size).
  std::string profile;
  std::string level;
  std::uint64_t bit_depth = 0;
  Source config;  // the codec configuration box
  std::uint64_t h_spacing = 0;  // pasp
  std::uint64_t v_spacing = 0;
  // Where its sample tables lie (read after the walk, SummaryCollector::read_tables).
  TrackTables tables;
  std::optional<TimeSums> times;
  Source stts;
  std::optional<SizeSums> sizes;
  Source stsz;
  // Colour (colr, else the vpcC): each code point by its decoder's name
  // (primaries_name, ...), else its number.
  std::string primaries;
  std::string transfer;
  std::string matrix;
  std::optional<Source> colour;
  std::vector<Source> hdr;  // mdcv, clli, dvcC, dvvC, dvwC
  std::string scheme;       // encryption: schm's scheme, tenc's key ID
  std::string key_id;
  std::optional<Source> protection;
  // The edit list: an empty edit first (movie timescale), the media time the
  // first edit that shows media starts at (media timescale).
  std::uint64_t edit_delay = 0;
  std::int64_t edit_start = 0;
  std::optional<Source> edits;
  // Over the track's runs in movie fragments.
  std::uint64_t fragment_samples = 0;
  std::uint64_t fragment_duration = 0;
  std::uint64_t fragment_bytes = 0;
  std::uint64_t trex_duration = 0;  // the defaults of its trex
  std::uint64_t trex_size = 0;
};

// A HEIF or AVIF file's images: the primary one, and how many of each kind.
struct PhotoSummary {
  std::uint64_t primary = 0;  // its item ID
  Source primary_at;          // its entry in the item table (where its data lies)
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string codec_string;
  Source codec_at;
  std::uint64_t rotation = 0;  // clockwise degrees, from irot (which counts anticlockwise)
  std::optional<Source> rotation_at;
  std::uint64_t images = 0;  // coded images, grids and derived images included
  std::uint64_t thumbnails = 0;
  std::uint64_t auxiliary = 0;  // alpha, depth, gain maps
  std::uint64_t grids = 0;
  std::vector<Source> exif;  // where each Exif block and XMP packet lies
  std::vector<Source> xmp;
};

struct Summary {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::string> error;  // unreadable: why
  // ftyp (or styp for a segment)
  bool segment = false;
  std::string major;
  std::uint64_t minor = 0;
  std::vector<std::string> compatible;
  std::optional<Source> brands;
  // mvhd
  std::uint64_t movie_timescale = 0;
  std::uint64_t movie_duration = 0;
  std::optional<Source> mvhd;
  std::optional<std::uint64_t> fragment_duration;  // mehd, in the movie's timescale
  std::optional<Source> mehd;
  // layout
  std::optional<Source> moov;
  std::optional<Source> first_mdat;
  std::uint64_t media_bytes = 0;
  std::uint64_t padding_bytes = 0;
  std::vector<Source> padding;
  std::uint64_t fragments = 0;
  std::optional<Source> first_moof;
  std::vector<Source> sidx;
  std::optional<Source> mfra;
  bool image_items = false;  // a top-level meta: HEIF images
  std::vector<TrackSummary> tracks;
  std::optional<PhotoSummary> photo;
  std::uint64_t cover_art = 0;  // covr images, and the format of each ("JPEG 16x8")
  std::vector<std::string> cover_formats;
  std::vector<Source> covers;
  std::uint64_t chapters = 0;  // chpl entries, else the samples of a chapter track
  std::optional<Source> chapter_list;
  // Each chapter of the chpl as its line gives it: start "h:mm:ss.mmm", title.
  struct Chapter {
    std::string start;
    std::string title;
  };
  std::vector<Chapter> chapter_marks;
  // recorded
  Fact created, make, model, software, lens, position, title, artist, album, date, genre, comment,
      encoder;
  std::optional<double> latitude, longitude, altitude;  // the first position stated
  std::string health;  // "ok" or "damaged: {problem}"
  // What --check makes of the file, of which `health` is the words: the page
  // lists its findings.
  Verdict verdict;
};

// What is derived from the facts.
std::string kind_of(const Summary& summary);
// Seconds, and where they come from: mvhd; mehd or the sum of the fragments
// when the movie header says 0 and the file is fragmented.
struct Duration {
  double seconds = 0;
  std::vector<Source> sources;
};
std::optional<Duration> duration_of(const Summary& summary);
// The track's duration in the movie (tkhd, edits applied) in seconds, else its media's.
std::optional<double> track_seconds(const TrackSummary& track, std::uint64_t movie_timescale);
// The media's duration: its samples' (stts and fragments), else mdhd's.
std::optional<double> media_seconds(const TrackSummary& track);
// Bits per second over the track's samples (sample sizes over their duration).
std::optional<double> track_bitrate(const TrackSummary& track);
// Frame rate: constant (min == max) or min/average/max, frames per second;
// min and max 0 when only the average is known (from fragments).
struct FrameRate {
  double minimum = 0;
  double average = 0;
  double maximum = 0;
  bool bounded() const { return maximum != 0; }
  bool constant() const { return bounded() && minimum == maximum; }
};
// A track of pictures: video, an image sequence (pict) or its alpha (auxv).
bool visual(const TrackSummary& track);
// Samples in the sample table and the fragments.
std::uint64_t sample_count(const TrackSummary& track);
std::optional<FrameRate> frame_rate(const TrackSummary& track);
// true: moov comes before the first mdat (plays while it downloads).
std::optional<bool> streamable(const Summary& summary);
// "h:mm:ss.mmm"
std::string clock_text(double seconds);
// A number as the summary writes it: up to `decimals` places, no trailing zeros.
std::string number_text(double value, int decimals = 3);

// Collects a Summary from the records of a --all listing (and keeps the first
// problem, as --check does).
class SummaryCollector final : public Printer {
 public:
  Summary take();
  // After the walk: the sums over each track's tables, read from `file` in
  // windows (run_summary hands this to the listing as its AfterWalk).
  void read_tables(ByteSource& file);

  void file_opened(std::string_view path) override;
  void file_read(std::string_view path, std::uint64_t size) override;
  void file_failed(std::string_view path, std::string_view error) override;
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord& box, bool skips_vfh) override;
  void leaf(const BoxRecord& box, const ByteRun& payload) override;
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override;
  void entry(const EntryRecord& entry) override;
  void item(const ItemRecord& item) override;
  void freeform(const FreeformRecord& item) override { problems_.freeform(item); }
  void key(const KeyRecord& key) override { problems_.key(key); }
  void xtra_tag(const XtraRecord& tag) override { problems_.xtra_tag(tag); }
  void report(const ReportRecord& report) override { problems_.report(report); }

 private:
  void box_seen(const BoxRecord& box);
  void tagged(std::string_view name, const std::vector<Field>& fields, const Source& source);
  TrackSummary* track_with(std::uint64_t id);

  // The item properties of a top-level meta, in order (1-based index - 1):
  // their type, where they are and their first bytes.
  struct Property {
    FourCC type{};
    Source source;
    std::vector<std::uint8_t> head;
  };
  void photo_box(const BoxRecord& box, Bytes head);
  void photo_entry(const EntryRecord& entry);
  void resolve_photo();
  void exif_line(const EntryRecord& entry);
  void end_exif();

  Summary summary_;
  CheckRecorder problems_;  // its verdict is the health
  std::vector<Property> properties_;
  std::vector<std::pair<std::uint64_t, std::string>> associations_;  // ipma: item, "1* 2 3*"
  std::optional<std::size_t> ipma_depth_;
  std::optional<std::size_t> elst_depth_;
  std::optional<std::size_t> chpl_depth_;  // the first chpl's, while its lines come
  // The Exif item being listed (its lines one level below its line): its
  // position and date are told once its last line is in.
  struct ExifItem {
    std::string path;  // "meta/item 2"
    std::optional<double> latitude, longitude, altitude;
    std::optional<Source> gps;
    std::string date, zone;
    Source date_at;
  };
  std::optional<ExifItem> exif_;
  std::string xmp_path_;  // the XMP item being listed ("meta/item 3"), else empty
  void xmp_line(const EntryRecord& entry);
  bool edit_seen_ = false;  // the first edit that shows media was taken
  bool in_track_ = false;
  std::optional<std::size_t> stsd_depth_;
  std::string stsd_path_;
  std::uint32_t sample_entry_ = 0;       // the stsd entry being walked, 1-based
  std::uint64_t fragment_track_ = 0;     // tfhd's track in the traf being walked
  std::uint64_t fragment_duration_ = 0;  // tfhd's defaults (0: none)
  std::uint64_t fragment_size_ = 0;
  struct TrexDefaults {
    std::uint64_t track = 0;
    std::uint64_t duration = 0;
    std::uint64_t size = 0;
  };
  std::vector<TrexDefaults> trex_;  // every trex seen: track, default duration and size
};

// A box type as the summary names it: printable ASCII, the copyright sign
// (0xA9) as itself in UTF-8, '?' for any other byte.
std::string box_name(const FourCC& type);
// The source path of a box: its types joined with "/".
std::string path_text(std::span<const FourCC> path);

// Writers: the text block, the JSON record (one line), the CSV header and row.
void write_summary_text(std::string& out, const Summary& summary);
void write_summary_json(std::string& out, const Summary& summary);
void write_summary_csv_header(std::string& out);
void write_summary_csv_row(std::string& out, const Summary& summary);
// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or
// a line break, with its quotes doubled.
std::string csv_field(std::string_view text);

}  // namespace boxwalk

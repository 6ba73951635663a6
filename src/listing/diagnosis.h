// diagnosis.h: with --all, why the top-level scan of a file ended where it
// did, in words a person can act on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bytes/box.h"
#include "walk/box_cursor.h"
#include "walk/salvage.h"
#include "records/records.h"

namespace boxwalk {

// What the top-level scan has seen so far, for the diagnoses at its end.
struct TopLevelScan {
  // Reads the file's first bytes for the signatures at once: a stream read
  // once keeps only what the listing asks for before it knows the file's size.
  explicit TopLevelScan(const FileView& file);

  // The first SIGNATURE_BYTES bytes, or the whole file when shorter: a copy,
  // since the reads let go of the bytes of each top-level box once it is listed.
  std::vector<std::uint8_t> head;
  bool moov_seen = false;
  bool meta_seen = false;  // an image file (HEIF, AVIF) has a meta and no moov
  // A moof: a media segment, whose moov is in another file (its initialisation segment).
  bool moof_seen = false;
  // The last mdat that runs to the end of the file (a size field of 0, or its
  // declared end there).
  std::optional<std::uint64_t> open_mdat;

  // A top-level box at `pos` that fits in the file.
  void saw(const FileView& file, std::uint64_t pos, const BoxHeader& header);
};

// The overrun of the top-level box where the top-level cursor `stop`ped, when
// it is a box that does not fit in the file,
// to be listed as far as its bytes go (salvage), when its type is one that
// stands at the top level of real files (ftyp moov mdat moof mfra meta free
// skip wide uuid sidx styp pdin udta); nothing when it cannot be, for any other
// type (bytes that are not a box), or at 0 when the file begins with another
// format's signature.
std::optional<Overrun> salvage_top_level(const FileView& file, const CursorStop& stop,
                                         const TopLevelScan& scan);

// When `file` holds no box, tells `out` so and returns true: its first header
// takes in the whole file (a size field of 0, or the file's size) and its type
// is not four printable characters (letters, digits, punctuation, space or the
// copyright sign). A file of zeros is one: a box of type 0 whose size field of
// 0 reaches to the end. The report is "not an MP4 file" for another format's
// signature, else the malformed report at 0 with the size the header declares
// (0 for zeros). Only the first header is read, however large the file.
bool report_no_box(const FileView& file, const TopLevelScan& scan, Printer& out);

// After the listing of a top-level `box` that reaches past the end of the
// file (salvage_top_level): that the file was cut,
// "[file cut: N bytes missing from the end of TYPE @ P]".
void report_file_cut(const BoxRecord& box, Printer& out);

// Tells `out` what ends the top-level scan of `file` where its cursor
// `stop`ped: nothing after a clean end; at 0, a file that begins
// with another format's signature ("not an MP4 file") or is empty; fewer than
// 8 stray bytes; a box that does not fit (the malformed report). Then, for a file with no moov (and no meta)
// whose mdat runs to its end, that it is a recording that was not finalised.
void report_top_level_end(const FileView& file, const CursorStop& stop, const TopLevelScan& scan,
                          Printer& out);

}  // namespace boxwalk

// walker.cpp: the walker: the top-level scan, the moov listing and the boxes
// inside containers.
#include "listing/walker.h"

#include "decoders/names.h"

#include <algorithm>
#include <vector>

#include "walk/box_cursor.h"
#include "walk/box_types.h"
#include "decoders/decoders.h"
#include "decoders/heif_items.h"
#include "decoders/item_list.h"
#include "decoders/keys.h"
#include "text/preview.h"
#include "decoders/xtra.h"
#include "listing/diagnosis.h"
#include "walk/salvage.h"

namespace boxwalk {

namespace {

// One walk: what stays the same for every box of it, and the types of the
// boxes opened to reach the current one.
struct Walk {
  const FileView& file;
  Printer& out;
  Mode mode;
  std::vector<FourCC> path;
  // How the boxes below the top level are read: a size field of 0 is a
  // malformed box (CursorRules::inner) with Mode::all and for a printer that
  // asks for it; the plain text listing reads it as it always has.
  CursorRules rules = mode == Mode::all || out.zero_size_malformed() ? CursorRules::inner
                                                                      : CursorRules::strict;
  // Bytes of the file still free to pay for the lines of item contents (an XMP
  // packet pays for its own lines), each byte once in the walk.
  std::uint64_t contents_pool = file.size();
  // The handler type of the track being walked (its mdia's hdlr), zeros before one.
  FourCC handler{};
  // Mode::all: the timescales met so far, so that times are also given in
  // seconds; the track ID of the current track's tkhd, and each track's media
  // timescale by its ID (the first MAX_TRACK_TIMESCALES tracks), for the track
  // fragments that name them.
  Timescales timescales{};
  std::uint32_t track = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> track_timescales{};
};

constexpr std::size_t MAX_TRACK_TIMESCALES = 256;

// A new track or track fragment: its timescale and ID are not known yet.
void new_track(Walk& w, const FourCC& type) {
  if (type == "trak"_4cc || type == "traf"_4cc) {
    w.timescales.media = 0;
    w.track = 0;
  }
}

// Notes what the decoded box `box` (its row `row`) says of the timescales
// (mvhd, mdhd) or of the current track (tkhd) or track fragment (tfhd), once
// it is listed. Reads the bytes its decoder read, no others, so that a stream
// read once has them.
void note_timescales(Walk& w, const BoxRecord& box, const BoxType& row) {
  const FourCC type = box.type;
  const bool times_first = type == "mvhd"_4cc || type == "mdhd"_4cc || type == "tkhd"_4cc;
  if (row.role != Role::decoded || (!times_first && type != "tfhd"_4cc)) return;
  const std::uint64_t payload = box.offset + box.header_length;
  const Bytes read = w.file.bytes(payload, std::min(bytes_end(box) - payload, row.reads));
  // After version and flags: the created and modified times, then the
  // timescale (mvhd, mdhd) or track ID (tkhd); in tfhd the track ID at once.
  const bool wide = !read.empty() && read[0] == 1;
  const auto found = read_u32_be(read, 4 + (times_first ? (wide ? 16 : 8) : 0));
  if (!found) return;
  const std::uint32_t value = *found;
  if (type == "mvhd"_4cc) {
    w.timescales.movie = value;
  } else if (type == "tkhd"_4cc) {
    w.track = value;
  } else if (type == "mdhd"_4cc) {
    w.timescales.media = value;
    if (w.track_timescales.size() < MAX_TRACK_TIMESCALES) w.track_timescales.emplace_back(w.track, value);
  } else {
    w.timescales.media = 0;
    for (const auto& [track, timescale] : w.track_timescales) {
      if (track == value) w.timescales.media = timescale;
    }
  }
}

// The role of `type` in this walk, for a box inside one of type `parent`
// (zeros at the top level): a role that holds with Mode::all only is a leaf's
// without it.
BoxType role_of(const FourCC& type, const FourCC& parent, Mode mode) {
  const BoxType row = box_type(type, parent);
  return row.all_only && mode != Mode::all ? BoxType{} : row;
}

// Where the children of a container with the payload file[payload_start,
// box_end) start (box_end <= the end of the file): a `meta` skips its 4 bytes
// of version and flags unless it is laid out QuickTime-style, with its first
// child, `hdlr`, right at its start. In a full meta, bytes 4 to 7 are the
// first child's size, and "hdlr" read as a size is 1.7 GB. Only those 8 bytes
// are read, however large the meta.
std::uint64_t children_start(const FileView& file, Role role, std::uint64_t payload_start,
                             std::uint64_t box_end) {
  if (role != Role::meta) return payload_start;
  if (box_end >= payload_start && box_end - payload_start >= 8) {
    const Bytes head = file.bytes(payload_start, 8);
    if (FourCC{head[4], head[5], head[6], head[7]} == "hdlr"_4cc) return payload_start;
  }
  return add_saturating(payload_start, 4);
}

// The first `keys` box among the children in [start, end), up to the first
// box that does not fit, as the walker would reach it: the file offsets of its
// entries.
std::vector<std::uint64_t> keys_among(const FileView& file, std::uint64_t start,
                                      std::uint64_t end) {
  BoxCursor children(file, start, end);
  while (const auto child = children.next()) {
    if (child->header.type == "keys"_4cc) {
      return key_entries(file, child->payload_start(), child->end());
    }
  }
  return {};
}

void walk(Walk& w, std::uint64_t start, std::uint64_t end, std::size_t depth,
          std::span<const std::uint64_t> keys, bool cut);
void report_too_deep(Printer& out, std::size_t depth, std::uint64_t offset,
                     std::span<const FourCC> path);

// Lists the contents of the container `box` (its line already told), its
// children at box.depth + 1, up to where its bytes end; with Mode::all a
// meta's item lists are named by its `keys`. The box's end is clamped to the
// end of the file.
void walk_contents(Walk& w, const BoxRecord& box, Role role) {
  const std::uint64_t payload_start = add_saturating(box.offset, box.header_length);
  const std::uint64_t box_end = std::min(bytes_end(box), w.file.size());
  if (payload_start > box_end) return;  // a box smaller than its own header
  const std::uint64_t child_start = children_start(w.file, role, payload_start, box_end);
  if (box.depth + 1 > MAX_DEPTH) {
    // Bounds the stack and the output: nested 8-byte boxes would otherwise make
    // the indentation, and so the listing, grow with the square of the file size.
    // A meta too short for its version and flags has its children past its
    // end; where it ends the file, the report still lies in the file.
    report_too_deep(w.out, box.depth + 1, std::min(child_start, w.file.size()), box.path);
    return;
  }
  // The item lists of a meta are named by the keys beside them, before or after:
  // the search for them reads ahead, and the walk then comes back.
  const bool named_by_keys = w.mode == Mode::all && role == Role::meta;
  const auto coming_back = w.file.coming_back_to(child_start, named_by_keys);
  // A meta that holds items (image files) is listed by its own decoder, which
  // also reads its children ahead and comes back.
  if (w.mode == Mode::all && role == Role::meta &&
      list_item_meta(w.file, box, child_start, box_end, w.out,
                     [&](std::uint64_t start, std::uint64_t end, std::size_t depth) {
                       walk(w, start, end, depth, {}, box.missing > 0 && end >= box_end);
                     },
                     w.contents_pool)) {
    return;
  }
  const std::vector<std::uint64_t> keys = named_by_keys
                                              ? keys_among(w.file, child_start, box_end)
                                              : std::vector<std::uint64_t>();
  walk(w, child_start, box_end, box.depth + 1, keys, box.missing > 0);
}

// A leaf shown by a preview: its first PREVIEW_LIMIT + 1 bytes say whether it
// is text and whether there is more. Text is told whole, since the JSON
// listing carries the whole text; hex only as much as a preview shows.
void list_leaf(const FileView& file, const BoxRecord& box, Printer& out) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - payload_start;  // what there is of a cut box
  const Bytes head = file.bytes(payload_start, std::min<std::uint64_t>(length, PREVIEW_LIMIT + 1));
  out.leaf(box, ByteRun{payload_start, preview_is_text(head) ? file.bytes(payload_start, length)
                                                             : head});
}

// Report that the boxes at `depth`, from `offset` on, lie too deep to be walked.
void report_too_deep(Printer& out, std::size_t depth, std::uint64_t offset,
                     std::span<const FourCC> path) {
  ReportRecord report;
  report.kind = ReportRecord::Kind::nesting_too_deep;
  report.depth = depth;
  report.offset = report.file_offset = offset;
  report.path = path;
  out.report(report);
}

// The walk of the boxes nested in a decoded box (a sample entry's boxes, a
// dref's entries), on the walk's path, bounded in depth like a container's.
NestedWalk nested_walk(Walk& w) {
  return [&w](std::uint64_t start, std::uint64_t end, std::size_t depth) {
    if (depth > MAX_DEPTH) return report_too_deep(w.out, depth, start, w.path);
    walk(w, start, end, depth, {}, false);
  };
}

// Lists the box `found` at `depth` by its role, marked with how far it
// overruns when it does, and its contents as far as its bytes go.
void list_child(Walk& w, const CursorBox& found, std::size_t depth,
                std::span<const std::uint64_t> keys, const std::optional<Overrun>& overrun) {
  const FourCC parent = w.path.empty() ? FourCC{} : w.path.back();
  w.path.push_back(found.header.type);
  BoxRecord box{found.header.type, found.offset, found.header.size, found.header.header_length,
                depth, w.path};
  if (overrun) {
    box.missing = overrun->missing;
    box.past_file_end = overrun->past_file_end;
  }
  if (parent == "udta"_4cc) box.label = user_data_label(box.type);
  if (w.mode == Mode::all) new_track(w, box.type);
  const BoxType row = role_of(box.type, parent, w.mode);
  const std::uint64_t payload_start = found.payload_start();
  const std::uint64_t box_end = bytes_end(box);
  if (box.type == "trak"_4cc) w.handler = {};
  if (box.type == "hdlr"_4cc && parent == "mdia"_4cc && box_end >= payload_start &&
      box_end - payload_start >= 12 && w.file.holds(payload_start + 8, 4)) {
    // After version and flags, and the pre-defined field (QuickTime's component type).
    const Bytes type = w.file.bytes(payload_start + 8, 4);
    w.handler = FourCC{type[0], type[1], type[2], type[3]};
  }
  switch (row.role) {
    case Role::item_list:
      w.out.container(box, false);
      list_items(w.file, payload_start, box_end, depth, w.out, keys, w.path, w.mode,
                 box.missing > 0);
      break;
    case Role::xtra:
      w.out.container(box, false);
      list_xtra(w.file, payload_start, box_end - payload_start, depth, w.out, w.mode, w.path);
      break;
    case Role::keys:
      w.out.container(box, false);
      list_keys(w.file, payload_start, box_end, depth, w.out, w.path);
      break;
    case Role::container:
    case Role::meta:
      w.out.container(box, children_start(w.file, row.role, payload_start, box_end) !=
                               payload_start);
      walk_contents(w, box, row.role);
      break;
    case Role::line_only:
      w.out.decoded(box, {});
      break;
    case Role::decoded:
      if (w.mode == Mode::all && list_decoded_leaf(w.file, box, row, w.out, nested_walk(w), Context{w.handler, w.timescales, w.track_timescales})) {
        note_timescales(w, box, row);
        break;
      }
      list_leaf(w.file, box, w.out);
      break;
    case Role::leaf:
      list_leaf(w.file, box, w.out);
      break;
  }
  w.path.pop_back();
}

// `cut`: the range is the contents of a box that reaches past what holds it,
// so that bytes too few for a header at its end are the start of a box that
// the end cuts (Mode::all reports them); elsewhere they are passed over. With
// Mode::all, a box that runs past the range is listed as far as its bytes go.
void walk(Walk& w, std::uint64_t start, std::uint64_t end, std::size_t depth,
          std::span<const std::uint64_t> keys, bool cut) {
  BoxCursor children(w.file, start, end, w.rules);
  while (const auto child = children.next()) list_child(w, *child, depth, keys, std::nullopt);
  const CursorStop& stop = children.stop();
  if (w.mode == Mode::all) {
    const std::uint64_t range_end = std::min(end, w.file.size());
    if (const auto overrun = salvage(w.file, stop, range_end)) {
      list_child(w, CursorBox{stop.offset, *stop.header}, depth, keys, overrun);
      return;
    }
    if (cut && stop.reason == StopReason::header_cut) {
      report_cut_header(w.out, stop.offset, range_end, depth, w.path);
    }
  }
  if (is_malformed(stop)) report_malformed(w.out, stop, depth, w.path);
}

// One line per child of the `moov` `moov_box`, by the cursor's lenient rules;
// each `udta` child is walked, and with Mode::all every other container child too.
void walk_moov(const FileView& file, const CursorBox& moov, Printer& out, Mode mode) {
  Walk w{file, out, mode, {moov.header.type}};
  out.moov_box(BoxRecord{moov.header.type, moov.offset, moov.header.size,
                         moov.header.header_length, 0, w.path});
  // The declared end may lie past the file; the cursor stops at the file's end too.
  BoxCursor children(file, moov.payload_start(), moov.end(), CursorRules::lenient);
  while (const auto child = children.next()) {
    if (w.rules == CursorRules::inner && file.u32(child->offset) == 0u) {
      // Reported as a malformed box whose size is 0, as below any other box.
      report_malformed(out, CursorStop{StopReason::zero_size, child->offset, child->header, 0}, 1,
                       w.path);
      return;
    }
    w.path.push_back(child->header.type);
    const BoxRecord box{child->header.type, child->offset, child->header.size,
                        child->header.header_length, 1, w.path};
    out.moov_box(box);
    const BoxType row = role_of(box.type, moov.header.type, mode);
    if (box.type == "udta"_4cc || (mode == Mode::all && opens_outside_walk(row))) {
      walk_contents(w, box, row.role);
    }
    w.path.pop_back();
  }
}

// Mode::all: every top-level box in file order, each container walked (a
// second `moov` too, marked as ignored), the others by list_top_level_leaf; a
// box of a type that stands at the top level that reaches past the end of the
// file is listed as far as its bytes go, and said to be cut; what ends the
// list early, or what the boxes say of the file, is reported at its end
// (report_top_level_end).
void walk_every_box(const FileView& file, Printer& out) {
  Walk w{file, out, Mode::all, {}};
  bool moov_seen = false;
  TopLevelScan scan(file);
  if (report_no_box(file, scan, out)) return;
  BoxCursor boxes(file, 0, file.size());
  const auto list = [&](const CursorBox& found, const std::optional<Overrun>& overrun) {
    scan.saw(file, found.offset, found.header);
    w.path.assign(1, found.header.type);
    BoxRecord box{found.header.type, found.offset, found.header.size,
                  found.header.header_length, 0, w.path};
    if (overrun) {
      box.missing = overrun->missing;
      box.past_file_end = overrun->past_file_end;
    }
    if (box.type == "moov"_4cc) {
      box.ignored = moov_seen;
      moov_seen = true;
    }
    const BoxType row = box_type(box.type, FourCC{});
    // Fragments and their random access index are opened at the top level too.
    if (opens_outside_walk(row) || row.top_opened) {
      out.container(box, children_start(file, row.role, found.payload_start(), bytes_end(box)) !=
                             found.payload_start());
      walk_contents(w, box, row.role);
    } else {
      list_top_level_leaf(file, box, row, out, nested_walk(w));
    }
    if (overrun) report_file_cut(box, out);
  };
  while (const auto found = boxes.next()) {
    list(*found, std::nullopt);
    // Nothing listed later reads this box through spans taken now (the
    // diagnoses at the end keep their own copy of the file's first bytes), so
    // a fragmented file is listed in the memory of one fragment.
    file.passed(found->end());
  }
  if (const auto overrun = salvage_top_level(file, boxes.stop(), scan)) {
    list(CursorBox{boxes.stop().offset, *boxes.stop().header}, overrun);
    report_top_level_end(file, CursorStop{}, scan, out);  // the end of the file
    return;
  }
  report_top_level_end(file, boxes.stop(), scan, out);
}

}  // namespace

void walk_file(const FileView& file, Printer& out, Mode mode) {
  if (mode == Mode::all) {
    walk_every_box(file, out);
    return;
  }
  BoxCursor boxes(file, 0, file.size());
  while (const auto box = boxes.next()) {
    if (box->header.type == "moov"_4cc) return walk_moov(file, *box, out, mode);
    file.passed(box->end());  // only its header was read, and is not read again
  }
  // A moov that claims more than the file holds is listed as far as it goes.
  const CursorStop& stop = boxes.stop();
  if (stop.reason == StopReason::past_range && stop.header->type == "moov"_4cc) {
    walk_moov(file, CursorBox{stop.offset, *stop.header}, out, mode);
  }
}

void walk_children(const FileView& file, std::uint64_t start, std::uint64_t end,
                   std::size_t depth, Printer& out, Mode mode, std::span<const FourCC> path) {
  Walk w{file, out, mode, std::vector<FourCC>(path.begin(), path.end())};
  walk(w, start, end, depth, {}, false);
}

}  // namespace boxwalk

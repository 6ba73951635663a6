// item_list.cpp: the entries of an `ilst` item list.
#include "decoders/item_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "walk/box_cursor.h"
#include "walk/box_types.h"
#include "decoders/item_value.h"
#include "decoders/keys.h"
#include "decoders/names.h"
#include "text/preview.h"
#include "text/text.h"
#include "walk/salvage.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// The payload of a box the cursor found.
ByteRun payload_of(const FileView& file, const CursorBox& box) {
  return {box.payload_start(), file.bytes(box.payload_start(), box.header.size - box.header.header_length)};
}

// The value of a `data` payload of at least 9 bytes: type indicator, locale, value.
DataValue data_value(const ByteRun& payload) {
  ByteReader r(payload.bytes);
  const std::uint32_t type_indicator = r.u32();
  r.skip(4);  // locale
  return {type_indicator, {payload.offset + 8, r.rest()}};
}

// The children of an item, up to the first that does not fit in what there is
// of the item (or, resynchronised, before the item found inside it); with
// Mode::all, up to a child whose size field is 0.
BoxCursor children_of(const FileView& file, const BoxRecord& item, Mode mode,
                      std::optional<std::uint64_t> end = std::nullopt) {
  return BoxCursor(file, item.offset + item.header_length, end.value_or(bytes_end(item)),
                   mode == Mode::all ? CursorRules::inner : CursorRules::strict);
}

// The kinds of box an item holds for itself.
bool own_child(FourCC type) {
  return type == "data"_4cc || type == "mean"_4cc || type == "name"_4cc;
}

// A box that has the shape of an item of a list that ends at `end`: a type of
// printable characters and the copyright sign (or, beside `keys`, a key's
// index), and a first child that fits in it and in the list and begins it as
// an item begins: `mean` for a free-form item, `data` for any other.
bool plausible_item(const FileView& file, const CursorBox& box, std::size_t key_count,
                    std::uint64_t end) {
  const FourCC& t = box.header.type;
  const std::uint32_t index = type_key(t);
  const bool named = std::all_of(t.begin(), t.end(), [](std::uint8_t c) {
    return (c >= 0x20 && c < 0x7f) || c == 0xa9;
  });
  if (!named && (index == 0 || index > key_count)) return false;
  BoxCursor children(file, box.payload_start(),
                     std::min(add_saturating(box.offset, box.header.size), end));
  const auto first = children.next();
  return first && first->header.type == (t == "----"_4cc ? "mean"_4cc : "data"_4cc);
}

// Mode::all, for an item that reaches past its list (which ends at `end`):
// where the next item begins inside it, if one plainly does. Its children in
// the list are read; the first that is not one of its own kinds (or, when all
// of them are, the box after them that reaches past the list) must have an
// item's shape, or there is none.
std::optional<std::uint64_t> next_item_inside(const FileView& file, const CursorBox& item,
                                              std::uint64_t end, std::size_t key_count) {
  BoxCursor children(file, item.payload_start(), end);
  std::optional<CursorBox> candidate;
  while (const auto child = children.next()) {
    if (!own_child(child->header.type)) {
      candidate = child;
      break;
    }
  }
  if (!candidate) {
    const CursorStop& stop = children.stop();
    if (stop.reason != StopReason::past_range || !stop.header) return std::nullopt;
    candidate = CursorBox{stop.offset, *stop.header};
  }
  if (!plausible_item(file, *candidate, key_count, end)) return std::nullopt;
  return candidate->offset;
}

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What one pass over an item's children finds.
struct ItemChildren {
  std::optional<DataValue> first_data;  // the first `data` child with a value
  // A free-form item: the last qualifying `mean`, `name` and `data` win.
  std::optional<ByteRun> mean;
  std::optional<ByteRun> name;
  std::optional<DataValue> last_data;
  std::vector<DecodedValue> values;  // Mode::all: every `data` value, decoded
  std::optional<CursorStop> stop;    // Mode::all: where the children end
};

// The children of `item` in one pass, reading no payload the listing does not
// show: without --all, an ordinary item's children are read up to its first
// value. `key` is the name of the key that names the item, if one does.
ItemChildren read_children(const FileView& file, const BoxRecord& item, Bytes key, Mode mode,
                           std::optional<std::uint64_t> end) {
  const bool freeform = item.type == "----"_4cc;
  ItemChildren found;
  BoxCursor children = children_of(file, item, mode, end);
  while (const auto child = children.next()) {
    const FourCC type = child->header.type;
    const bool label = freeform && (type == "mean"_4cc || type == "name"_4cc);
    if (type != "data"_4cc && !label) continue;
    const ByteRun payload = payload_of(file, *child);
    const std::size_t plen = payload.bytes.size();
    // mean and name: 4 bytes of version and flags, then the text.
    if (label) {
      if (plen >= 5) (type == "mean"_4cc ? found.mean : found.name) = ByteRun{payload.offset + 4, payload.bytes.subspan(4)};
      continue;
    }
    if (plen < 9) continue;
    const DataValue value = data_value(payload);
    if (!found.first_data) found.first_data = value;
    found.last_data = value;
    if (mode == Mode::all) {
      found.values.push_back(DecodedValue{value.type_indicator, value.value.offset,
                                          value.value.bytes.size(), value.value.bytes,
                                          decode_item_value(item.type, value.type_indicator,
                                                            value.value.bytes, as_text(key))});
    } else if (!freeform) {
      return found;
    }
  }
  if (mode == Mode::all) found.stop = children.stop();
  return found;
}

// Mode::all: the child of the item `box` (its line told) that does not fit in
// what there is of it, reported once, one level below the item: a malformed
// child, or in an item that overruns, the few bytes its end cuts.
void report_broken_child(const CursorStop& stop, const BoxRecord& box, Printer& out) {
  if (is_malformed(stop)) {
    report_malformed(out, stop, box.depth + 1, box.path);
  } else if (box.missing > 0 && stop.reason == StopReason::header_cut) {
    report_cut_header(out, stop.offset, bytes_end(box), box.depth + 1, box.path);
  }
}

// One item's record, marked with how far it overruns the list when it does;
// its children end at `children_end` when the next item was found inside it.
void list_item(const FileView& file, const CursorBox& item, std::size_t depth, Printer& out,
               std::span<const std::uint64_t> keys, std::vector<FourCC>& item_path, Mode mode,
               const std::optional<Overrun>& overrun,
               std::optional<std::uint64_t> children_end = std::nullopt) {
  item_path.back() = item.header.type;
  BoxRecord box{item.header.type, item.offset, item.header.size, item.header.header_length,
                depth + 1, item_path};
  if (overrun) {
    box.missing = overrun->missing;
    box.past_file_end = overrun->past_file_end;
  }
  // The type bytes of an item beside a `keys` box are a 1-based key index.
  const std::uint32_t index = type_key(box.type);
  const bool keyed = box.type != "----"_4cc && index >= 1 && index <= keys.size();
  const Bytes name = keyed ? key_name(file, keys[index - 1]) : Bytes();
  // A keyed item's values are decoded by its key's name.
  const ItemChildren found = read_children(file, box, name, mode, children_end);
  if (box.type == "----"_4cc) {
    // A free-form item is called by its name, as its writer named it.
    std::string label;
    if (found.name) {
      const Bytes text = without_trailing_nuls(found.name->bytes);
      if (is_valid_utf8(text)) label.assign(text.begin(), text.end());
    }
    box.label = label;
    out.freeform(FreeformRecord{box, found.mean, found.name, found.last_data, found.values});
  } else {
    box.label = keyed ? metadata_key_label(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))
                      : item_label(box.type);
    ItemRecord record{box, found.first_data, std::nullopt, {}, false, found.values};
    if (keyed) {
      record.key_index = index;
      record.key_label = name.first(key_label_length(name));
      record.key_cut = name.size() > PREVIEW_LIMIT;
    }
    out.item(record);
  }
  if (found.stop) report_broken_child(*found.stop, box, out);
}

}  // namespace

void list_items(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
                std::size_t depth, Printer& out, std::span<const std::uint64_t> keys,
                std::span<const FourCC> path, Mode mode, bool cut) {
  std::vector<FourCC> item_path(path.begin(), path.end());
  item_path.emplace_back();
  const std::uint64_t range_end = std::min(box_end, file.size());
  std::uint64_t start = payload_start;
  for (;;) {
    // Without --all a broken item ends the list quietly, a size field of 0 included.
    BoxCursor items(file, start, box_end, mode == Mode::all ? CursorRules::inner : CursorRules::strict);
    while (const auto item = items.next()) {
      list_item(file, *item, depth, out, keys, item_path, mode, std::nullopt);
    }
    // Without --all, a broken item ends the list quietly.
    if (mode != Mode::all) return;
    const CursorStop& stop = items.stop();
    if (const auto overrun = salvage(file, stop, range_end)) {
      const CursorBox broken{stop.offset, *stop.header};
      const auto next = next_item_inside(file, broken, range_end, keys.size());
      list_item(file, broken, depth, out, keys, item_path, mode, overrun, next);
      if (!next) return;
      // The list goes on at the item found inside the broken one, and says so.
      ReportRecord report;
      report.kind = ReportRecord::Kind::resynchronised;
      report.depth = depth + 1;
      report.offset = report.file_offset = *next;
      report.path = path;
      report.type = broken.header.type;
      out.report(report);
      start = *next;
      continue;
    }
    if (is_malformed(stop)) {
      report_malformed(out, stop, depth + 1, path);
    } else if (cut && stop.reason == StopReason::header_cut) {
      report_cut_header(out, stop.offset, range_end, depth + 1, path);
    }
    return;
  }
}

}  // namespace boxwalk

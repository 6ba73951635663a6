// item_list.cpp: the entries of an `ilst` item list.
#include "item_list.h"

#include <string>
#include <vector>

#include "decoders/salvage.h"
#include "dump.h"
#include "item_value.h"
#include "keys.h"
#include "text_printer.h"

namespace boxwalk {

namespace {

// The payload of the box at `pos`, whose header has passed header_within.
ByteRun payload_of(const FileView& file, std::uint64_t pos, const BoxHeader& header) {
  const std::uint64_t start = pos + header.header_length;
  return {start, file.bytes(start, header.size - header.header_length)};
}

// The value of a `data` payload of at least 9 bytes: type indicator, locale, value.
DataValue data_value(const ByteRun& payload) {
  return {read_u32_be(payload.bytes, 0).value_or(0),
          {payload.offset + 8, payload.bytes.subspan(8)}};
}

// The first `data` child with a value.
std::optional<DataValue> first_data(const FileView& file, const BoxRecord& box) {
  const std::uint64_t item_end = bytes_end(box);
  std::uint64_t c = box.offset + box.header_length;
  while (const auto child = header_within(file, c, item_end)) {
    const ByteRun payload = payload_of(file, c, *child);
    if (file.type(c) == "data" && payload.bytes.size() >= 9) return data_value(payload);
    c += child->size;
  }
  return std::nullopt;
}

// Every `data` child with a value, decoded; `item` names the item for the decoder.
std::vector<DecodedValue> all_data(const FileView& file, const BoxRecord& box,
                                   std::string_view item) {
  std::vector<DecodedValue> values;
  const std::uint64_t item_end = bytes_end(box);
  std::uint64_t c = box.offset + box.header_length;
  while (const auto child = header_within(file, c, item_end)) {
    const ByteRun payload = payload_of(file, c, *child);
    if (file.type(c) == "data" && payload.bytes.size() >= 9) {
      const DataValue value = data_value(payload);
      values.push_back(DecodedValue{value.type_indicator, value.value.offset,
                                    value.value.bytes.size(), value.value.bytes,
                                    decode_item_value(item, value.type_indicator,
                                                      value.value.bytes)});
    }
    c += child->size;
  }
  return values;
}

// A free-form item: the last qualifying `mean`, `name` and `data` win.
FreeformRecord freeform(const FileView& file, const BoxRecord& box) {
  FreeformRecord record{box, {}, {}, {}, {}};
  const std::uint64_t item_end = bytes_end(box);
  std::uint64_t c = box.offset + box.header_length;
  while (const auto child = header_within(file, c, item_end)) {
    const ByteRun payload = payload_of(file, c, *child);
    const std::string type = file.type(c).value_or("????");
    const std::size_t plen = payload.bytes.size();
    // mean and name: 4 bytes of version and flags, then the text.
    if (type == "mean" && plen >= 5) record.mean = ByteRun{payload.offset + 4, payload.bytes.subspan(4)};
    else if (type == "name" && plen >= 5) record.name = ByteRun{payload.offset + 4, payload.bytes.subspan(4)};
    else if (type == "data" && plen >= 9) record.data = data_value(payload);
    c += child->size;
  }
  return record;
}

void report_malformed(Printer& out, std::size_t depth, std::uint64_t pos, std::uint64_t size,
                      std::span<const FourCC> path) {
  ReportRecord report;
  report.kind = ReportRecord::Kind::malformed;
  report.depth = depth;
  report.offset = report.file_offset = pos;
  report.size = size;
  report.path = path;
  out.report(report);
}

// Mode::all: the child of the item `box` (its line told) that does not fit in
// what there is of it, reported once, one level below the item: a malformed
// child, or in an item that overruns, the few bytes its end cuts.
void report_broken_child(const FileView& file, const BoxRecord& box, Printer& out) {
  const std::uint64_t item_end = bytes_end(box);
  std::uint64_t c = box.offset + box.header_length;
  while (const auto child = header_within(file, c, item_end)) c += child->size;
  if (fits(item_end, c, 8)) {
    const auto declared = file.header(c);
    report_malformed(out, box.depth + 1, c, declared ? declared->size : 1, box.path);
  } else if (box.missing > 0) {
    report_cut_header(out, c, item_end, box.depth + 1, box.path);
  }
}

}  // namespace

void dump_item_list(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, Printer& out, std::span<const std::uint64_t> keys,
                    std::span<const FourCC> path, Mode mode, bool cut) {
  box_end = std::min(box_end, file.end());
  std::vector<FourCC> item_path(path.begin(), path.end());
  item_path.emplace_back();
  std::uint64_t pos = payload_start;
  while (fits(box_end, pos, 8)) {
    auto item = header_within(file, pos, box_end);
    std::optional<Overrun> overrun;
    if (!item) {
      // Without --all, a broken item ends the list quietly.
      if (mode != Mode::all) return;
      item = file.header(pos);
      overrun = item ? salvage(file, pos, *item, box_end) : std::nullopt;
      if (!overrun) {
        report_malformed(out, depth + 1, pos, item ? item->size : 1, path);
        return;
      }
    }
    item_path.back() = file.type_bytes(pos);
    BoxRecord box{item_path.back(), pos, item->size, item->header_length, depth + 1, item_path};
    if (overrun) {
      box.missing = overrun->missing;
      box.past_file_end = overrun->past_file_end;
    }
    const std::string type = type_text(box.type);
    const std::vector<DecodedValue> values =
        mode == Mode::all ? all_data(file, box, type) : std::vector<DecodedValue>();
    if (type == "----") {
      FreeformRecord record = freeform(file, box);
      record.values = values;
      out.freeform(record);
    } else {
      ItemRecord record{box, first_data(file, box), std::nullopt, {}, values};
      // The type bytes of an item beside a `keys` box are a 1-based key index.
      const std::uint32_t index = file.u32(pos + 4).value_or(0);
      if (index >= 1 && index <= keys.size()) {
        record.key_index = index;
        record.key_name = key_name(file, keys[index - 1]);
      }
      out.item(record);
    }
    if (mode == Mode::all) report_broken_child(file, box, out);
    pos = bytes_end(box);
  }
  if (cut && mode == Mode::all) report_cut_header(out, pos, box_end, depth + 1, path);
}

void dump_item_list(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, std::ostream& out, std::span<const std::uint64_t> keys) {
  TextPrinter printer(out);
  dump_item_list(file, payload_start, box_end, depth, printer, keys);
}

}  // namespace boxwalk

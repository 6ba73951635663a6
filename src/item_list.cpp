// item_list.cpp: the entries of an `ilst` item list.
#include "item_list.h"

#include <string>
#include <vector>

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
std::optional<DataValue> first_data(const FileView& file, std::uint64_t item_pos,
                                    const BoxHeader& item) {
  const std::uint64_t item_end = item_pos + item.size;
  std::uint64_t c = item_pos + item.header_length;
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
  const std::uint64_t item_end = box.offset + box.size;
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
  const std::uint64_t item_end = box.offset + box.size;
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

}  // namespace

void dump_item_list(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, Printer& out, std::span<const std::uint64_t> keys,
                    std::span<const FourCC> path, Mode mode) {
  box_end = std::min(box_end, file.end());
  std::vector<FourCC> item_path(path.begin(), path.end());
  item_path.emplace_back();
  std::uint64_t pos = payload_start;
  while (const auto item = header_within(file, pos, box_end)) {
    item_path.back() = file.type_bytes(pos);
    const BoxRecord box{item_path.back(), pos, item->size, item->header_length, depth + 1,
                        item_path};
    const std::string type = type_text(box.type);
    // The type bytes of an item beside a `keys` box are a 1-based key index.
    const std::uint32_t index = file.u32(pos + 4).value_or(0);
    const bool keyed = type != "----" && index >= 1 && index <= keys.size();
    const Bytes name = keyed ? key_name(file, keys[index - 1]) : Bytes();
    // A keyed item's values are decoded by its key's name.
    const std::string decoder_name = keyed ? std::string(name.begin(), name.end()) : type;
    const std::vector<DecodedValue> values =
        mode == Mode::all ? all_data(file, box, decoder_name) : std::vector<DecodedValue>();
    if (type == "----") {
      FreeformRecord record = freeform(file, box);
      record.values = values;
      out.freeform(record);
    } else {
      ItemRecord record{box, first_data(file, pos, *item), std::nullopt, {}, values};
      if (keyed) {
        record.key_index = index;
        record.key_name = name;
      }
      out.item(record);
    }
    pos += item->size;
  }
}

void dump_item_list(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, std::ostream& out, std::span<const std::uint64_t> keys) {
  TextPrinter printer(out);
  dump_item_list(file, payload_start, box_end, depth, printer, keys);
}

}  // namespace boxwalk

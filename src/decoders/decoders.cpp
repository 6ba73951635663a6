// decoders.cpp: runs the decoder the registry names for a box.
#include "decoders/decoders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "decoders/chapters.h"
#include "decoders/codec_config.h"
#include "decoders/file_type.h"
#include "decoders/fragments.h"
#include "decoders/id3.h"
#include "decoders/media_header.h"
#include "decoders/packets.h"
#include "text/preview.h"
#include "decoders/names.h"
#include "decoders/protection.h"
#include "decoders/sample_entries.h"
#include "decoders/sample_table.h"
#include "decoders/track_headers.h"
#include "decoders/user_text.h"
#include "decoders/value_forms.h"
#include "walk/salvage.h"
#include "walk/box_cursor.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// A box decoded as a count (`count_name`) and the numbered entries below it,
// one level deeper: `entry(i)` gives the i-th entry's offset from the payload
// start and its fields. Nothing is told when `entries` is nothing.
template <class Entries, class Entry>
bool tell_counted(const BoxRecord& box, const ByteRun& payload, std::uint64_t length,
                  Printer& out, std::string_view count_name, const std::optional<Entries>& entries,
                  Entry entry) {
  if (!entries) return false;
  out.decoded(box, whole(payload, length, {Field::of_number(count_name, entries->size())}));
  for (std::size_t i = 0; i < entries->size(); ++i) {
    auto [offset, fields] = entry((*entries)[i]);
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                          payload.offset + offset, std::move(fields)});
  }
  return true;
}

// The first timecode of a timecode track whose sample description `box` is:
// the boxes after it up to the end of the file are searched (sample tables
// only, 16 at most) for the sample size and first chunk offset; a sample of 4
// bytes that lies in the file holds the frame number.
std::optional<std::string> first_timecode(const FileView& file, const BoxRecord& box,
                                          const std::vector<Field>& entry) {
  std::uint32_t frames = 0;
  bool drop_frame = false;
  for (const Field& f : entry) {
    if (f.name == "frames") frames = static_cast<std::uint32_t>(f.number);
    if (f.name == "drop_frame") drop_frame = f.boolean;
  }
  // The first chunk's offset as a plain value and a flag: an optional here draws
  // a false "may be used uninitialized" from g++ 12 at -O2 (MinGW-w64).
  std::optional<std::uint64_t> sample_size;
  std::uint64_t offset = 0;
  bool has_offset = false;
  BoxCursor siblings(file, add_saturating(box.offset, box.size), file.size());
  for (int i = 0; i < 16 && (!sample_size || !has_offset); ++i) {
    const auto sibling = siblings.next();
    if (!sibling) return std::nullopt;
    const FourCC type = sibling->header.type;
    if (box_type(type, "stbl"_4cc).decoder.fields != sample_table_fields) {
      return std::nullopt;
    }
    const std::uint64_t head_length = std::min<std::uint64_t>(sibling->header.size, 24);
    if (!file.holds(sibling->offset, head_length)) return std::nullopt;
    ByteReader r(file.bytes(sibling->offset, head_length));
    r.skip(8 + 4);  // the header, version and flags
    if (type == "stsz"_4cc) {
      const std::uint32_t size = r.u32();
      const std::uint32_t count = r.u32();
      if (!r.ran_out() && count >= 1) sample_size = size;
    } else if (type == "stco"_4cc || type == "co64"_4cc) {
      const std::uint32_t count = r.u32();
      if (r.ran_out() || count == 0) return std::nullopt;
      const bool wide = type == "co64"_4cc;
      const std::uint64_t first = r.u32_or_u64(wide);
      if (!r.ran_out()) {
        offset = first;
        has_offset = true;
      } else if (wide) {
        has_offset = false;
      }
    }
  }
  if (sample_size != 4u || !has_offset || !file.holds(offset, 4)) return std::nullopt;
  return timecode_text(*read_u32_be(file.bytes(offset, 4), 0), frames, drop_frame);
}

// Tells `out` about a decoded box: its line, its entries one level below, and
// the boxes nested in each entry (or in the box itself) walked below them.
void tell_decoded_box(const BoxRecord& box, const ByteRun& payload, std::uint64_t length,
                      const DecodedBox& decoded, Printer& out, const NestedWalk& walk_nested) {
  // No fields: the box line alone.
  out.decoded(box, decoded.fields.empty() ? std::vector<DecodedValue>()
                                          : whole(payload, length, decoded.fields));
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    const DecodedEntry& entry = decoded.entries[i];
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                          payload.offset + entry.offset, entry.fields});
    if (entry.children_end > entry.children_at) {
      walk_nested(payload.offset + entry.children_at, payload.offset + entry.children_end,
                  box.depth + 2);
    }
  }
  for (std::uint64_t i = 0; i < decoded.table_count; ++i) {
    DecodedEntry entry = decoded.table_entry(i);
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(decoded.entries.size() + i + 1),
                          payload.offset + entry.offset, std::move(entry.fields)});
  }
  if (decoded.children_at) {
    walk_nested(payload.offset + *decoded.children_at, payload.offset + payload.bytes.size(),
                box.depth + 1);
  }
}

}  // namespace

bool list_decoded_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                       Printer& out, const NestedWalk& walk_nested, const Context& context) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - (box.offset + box.header_length);
  const ByteRun payload{payload_start,
                        file.bytes(payload_start, std::min(length, row.reads))};
  // The listing shows a table's count; what reads its entries does so after the walk.
  if (row.decoder.fields == sample_table_fields) file.read_later(box.type, payload_start, length);
  const Decoder& decoder = row.decoder;
  if (decoder.packet) {
    // An XMP packet or Exif block: its line, then its lines below it. A uuid
    // of another kind shows its UUID.
    if (list_packet_box(file, box, out)) return true;
    const auto fields = decoder.fields ? decoder.fields(box.type, payload, length, context) : std::nullopt;
    if (!fields) return false;
    out.decoded(box, whole(payload, length, *fields));
    return true;
  }
  if (decoder.lines) return decoder.lines(Decoding{file, box, payload, length, out, walk_nested, context});
  if (decoder.box) {
    const auto decoded = decoder.box(box.type, payload.bytes, context);
    if (!decoded) return false;
    tell_decoded_box(box, payload, length, *decoded, out, walk_nested);
    return true;
  }
  const auto fields = decoder.fields ? decoder.fields(box.type, payload, length, context) : std::nullopt;
  if (!fields) return false;
  // No fields: the box line alone.
  out.decoded(box, fields->empty() ? std::vector<DecodedValue>() : whole(payload, length, *fields));
  return true;
}

bool list_chapters(const Decoding& d) {
  return tell_counted(d.box, d.payload, d.length, d.out, "count", decode_chapters(d.payload.bytes),
                      [](const Chapter& chapter) {
                        return std::pair(chapter.offset,
                                         std::vector<Field>{
                                             Field::of_word("start", chapter_time(chapter.start)),
                                             Field::of_text("title", chapter.title)});
                      });
}

bool list_quicktime_text(const Decoding& d) {
  auto values = decode_quicktime_text(d.payload);
  if (!values) return false;
  // A location also as signed degrees.
  if (is_location_item(type_text(d.box.type))) {
    for (DecodedValue& value : *values) {
      if (value.fields.empty()) continue;
      if (auto point = iso6709_fields(value.fields.back().text)) {
        value.fields.insert(value.fields.end(), point->begin(), point->end());
      }
    }
  }
  d.out.decoded(d.box, *values);
  return true;
}

bool list_3gpp_asset(const Decoding& d) {
  const auto values = decode_3gpp_asset(d.box.type, d.payload);
  if (!values) return false;
  d.out.decoded(d.box, *values);
  return true;
}

bool list_sample_description(const Decoding& d) {
  auto decoded = decode_sample_description(d.payload.bytes, d.context.handler);
  if (!decoded) return false;
  for (DecodedEntry& entry : decoded->entries) {
    if (entry.fields[0].text != "tmcd") continue;
    if (auto timecode = first_timecode(d.file, d.box, entry.fields)) {
      entry.fields.push_back(Field::of_word("first_timecode", std::move(*timecode)));
    }
  }
  tell_decoded_box(d.box, d.payload, d.length, *decoded, d.out, d.walk_nested);
  return true;
}

std::optional<std::vector<Field>> uuid_fields(const FourCC&, const ByteRun& payload,
                                              std::uint64_t length, const Context&) {
  return decode_uuid(payload.bytes, payload.offset, length);
}

std::optional<std::vector<Field>> xmp_fields(const FourCC&, const ByteRun& payload,
                                             std::uint64_t length, const Context&) {
  return xmp_packet_fields(payload.offset, length);
}

std::optional<std::vector<Field>> sample_table_fields(const FourCC& type, const ByteRun& payload,
                                                      std::uint64_t length, const Context&) {
  return decode_sample_table(type, payload.bytes, length);
}

void list_top_level_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                         Printer& out, const NestedWalk& walk_nested) {
  if (row.top_line_only) {
    out.decoded(box, {});
    return;
  }
  // An XMP uuid: its line, then the packet's lines.
  if (row.decoder.packet && list_packet_box(file, box, out)) return;
  // Boxes of segments and streams: decoded as inside a movie, else a preview.
  const bool by_fields = row.decoder.fields != nullptr;
  if (row.top_decoded && !by_fields && list_decoded_leaf(file, box, row, out, walk_nested)) {
    return;
  }
  const bool decoded = row.top_decoded && by_fields;
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - (box.offset + box.header_length);
  // A decoder reads what it decodes; a preview shows 80 bytes, and whether there are more.
  const std::uint64_t shown = std::min(length, decoded ? row.reads : PREVIEW_LIMIT + 1);
  const ByteRun head{payload_start, file.bytes(payload_start, shown)};
  std::vector<DecodedValue> values{DecodedValue{std::nullopt, payload_start, length, head.bytes, {}}};
  if (decoded) {
    if (auto fields = row.decoder.fields(box.type, head, length, {})) {
      values[0].fields = std::move(*fields);
    }
  }
  out.decoded(box, values);
}

}  // namespace boxwalk

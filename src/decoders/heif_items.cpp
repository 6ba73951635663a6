// heif_items.cpp: the item boxes of a `meta` and the lines that bring each
// item together.
#include "heif_items.h"

#include <algorithm>
#include <map>

#include "decoders/exif.h"
#include "decoders/heif_properties.h"
#include "decoders/packets.h"
#include "decoders/xmp.h"
#include "dump.h"
#include "render.h"
#include "text.h"
#include "value_forms.h"

namespace boxwalk {

namespace {

FourCC four_cc(Bytes b, std::uint64_t pos) {
  return {byte_at(b, pos), byte_at(b, pos + 1), byte_at(b, pos + 2), byte_at(b, pos + 3)};
}

// A NUL-terminated string at b[pos...] (or up to the end), and the position after it.
std::string c_text(Bytes b, std::uint64_t& pos) {
  const CString text = c_string(b.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(pos, b.size()))));
  pos += text.text.size() + (text.terminated ? 1 : 0);
  return decode_utf8_lossy(text.text);
}

// An unsigned integer of `size` bytes (0, 4 or 8; 2 for IDs) at b[pos...].
std::optional<std::uint64_t> sized(Bytes b, std::uint64_t& pos, unsigned size) {
  if (size == 0) return 0;
  if (!fits(b.size(), pos, size)) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) value = value << 8 | byte_at(b, pos + i);
  pos += size;
  return value;
}

// The child boxes of b[pos...] (offset, size, header length) up to the first
// that does not fit; `complete` says whether they fill it.
struct Child {
  std::uint64_t offset, size, header_length;
};
std::vector<Child> children_of(Bytes b, std::uint64_t pos, bool& complete) {
  std::vector<Child> out;
  while (fits(b.size(), pos, 8)) {
    const auto header = read_box_header(b, pos);
    if (!header || header->size < header->header_length || !fits(b.size(), pos, header->size)) break;
    out.push_back({pos, header->size, header->header_length});
    pos += header->size;
  }
  complete = pos == b.size();
  return out;
}

std::string ids_text(const std::vector<std::uint32_t>& ids) {
  std::string out;
  for (const std::uint32_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

}  // namespace

std::optional<ItemInfo> decode_infe(Bytes b) {
  if (b.size() < 4) return std::nullopt;
  ItemInfo info;
  info.version = b[0];
  std::uint64_t pos = 4;
  const unsigned id_size = info.version == 3 ? 4 : 2;
  const auto id = sized(b, pos, id_size);
  const auto protection = sized(b, pos, 2);
  if (!id || !protection) return std::nullopt;
  info.id = static_cast<std::uint32_t>(*id);
  info.protection = static_cast<std::uint16_t>(*protection);
  if (info.version >= 2) {
    if (!fits(b.size(), pos, 4)) return std::nullopt;
    info.type = type_text(four_cc(b, pos));
    pos += 4;
    info.hidden = (b[3] & 1) != 0;
  }
  info.name = c_text(b, pos);
  if (info.version < 2 || info.type == "mime") {
    info.content_type = c_text(b, pos);
    if (pos < b.size()) info.encoding = c_text(b, pos);
  } else if (info.type == "uri ") {
    info.uri_type = c_text(b, pos);
  }
  return info;
}

std::optional<ItemLocations> decode_iloc(Bytes b) {
  if (b.size() < 6 || b[0] > 2) return std::nullopt;
  ItemLocations locs;
  locs.version = b[0];
  locs.offset_size = b[4] >> 4;
  locs.length_size = b[4] & 15u;
  locs.base_offset_size = b[5] >> 4;
  locs.index_size = locs.version >= 1 ? static_cast<std::uint8_t>(b[5] & 15u) : std::uint8_t{0};
  for (const unsigned size : {locs.offset_size, locs.length_size, locs.base_offset_size, locs.index_size}) {
    if (size != 0 && size != 4 && size != 8) return std::nullopt;
  }
  std::uint64_t pos = 6;
  const auto count = sized(b, pos, locs.version < 2 ? 2u : 4u);
  if (!count) return std::nullopt;
  const unsigned extent_bytes = 0u + locs.offset_size + locs.length_size + locs.index_size;
  for (std::uint64_t i = 0; i < *count; ++i) {
    ItemLocation item;
    item.entry = pos;
    const auto id = sized(b, pos, locs.version < 2 ? 2u : 4u);
    if (!id) return std::nullopt;
    item.id = static_cast<std::uint32_t>(*id);
    if (locs.version >= 1) {
      const auto method = sized(b, pos, 2);
      if (!method) return std::nullopt;
      item.construction = static_cast<std::uint8_t>(*method & 15);
    }
    const auto reference = sized(b, pos, 2);
    const auto base = reference ? sized(b, pos, locs.base_offset_size) : std::nullopt;
    const auto extents = base ? sized(b, pos, 2) : std::nullopt;
    if (!extents) return std::nullopt;
    // Extents of no bytes would let two bytes of count stand for 65535 lines.
    if (extent_bytes == 0 && *extents > 1) return std::nullopt;
    item.data_reference = static_cast<std::uint16_t>(*reference);
    item.base_offset = *base;
    for (std::uint64_t e = 0; e < *extents; ++e) {
      Extent extent;
      if (locs.index_size > 0) {
        const auto index = sized(b, pos, locs.index_size);
        if (!index) return std::nullopt;
        extent.index = *index;
      }
      const auto offset = sized(b, pos, locs.offset_size);
      const auto length = offset ? sized(b, pos, locs.length_size) : std::nullopt;
      if (!length) return std::nullopt;
      extent.offset = *offset;
      extent.length = *length;
      item.extents.push_back(extent);
    }
    locs.items.push_back(std::move(item));
  }
  return locs;
}

std::optional<std::vector<ItemReference>> decode_iref(Bytes b) {
  if (b.size() < 4 || b[0] > 1) return std::nullopt;
  const unsigned id_size = b[0] == 0 ? 2 : 4;
  bool complete = false;
  const std::vector<Child> boxes = children_of(b, 4, complete);
  if (!complete) return std::nullopt;
  std::vector<ItemReference> refs;
  for (const Child& child : boxes) {
    ItemReference ref{child.offset, child.size, four_cc(b, child.offset + 4), 0, {}};
    const Bytes body = bytes_at(b, child.offset, child.size);
    std::uint64_t pos = child.header_length;
    const auto from = sized(body, pos, id_size);
    const auto count = from ? sized(body, pos, 2) : std::nullopt;
    if (!count) return std::nullopt;
    ref.from = static_cast<std::uint32_t>(*from);
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto to = sized(body, pos, id_size);
      if (!to) return std::nullopt;
      ref.to.push_back(static_cast<std::uint32_t>(*to));
    }
    refs.push_back(std::move(ref));
  }
  return refs;
}

std::optional<std::vector<EntityGroup>> decode_grpl(Bytes b) {
  bool complete = false;
  const std::vector<Child> boxes = children_of(b, 0, complete);
  if (!complete) return std::nullopt;
  std::vector<EntityGroup> groups;
  for (const Child& child : boxes) {
    const Bytes body = bytes_at(b, child.offset, child.size);
    std::uint64_t pos = child.header_length + 4;  // version and flags
    const auto id = sized(body, pos, 4);
    const auto count = id ? sized(body, pos, 4) : std::nullopt;
    if (!count) return std::nullopt;
    EntityGroup group{child.offset, child.size, four_cc(b, child.offset + 4), static_cast<std::uint32_t>(*id), {}};
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto entity = sized(body, pos, 4);
      if (!entity) return std::nullopt;
      group.entities.push_back(static_cast<std::uint32_t>(*entity));
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

namespace {

constexpr std::uint64_t CONTENT_BYTES_PER_LINE = 4;
// How far past the end of its meta an item's bytes are read to decode them.
constexpr std::uint64_t ITEM_REACH = 16u << 20;

const std::string_view CONSTRUCTION[] = {"file", "idat", "item"};

std::string_view construction_name(std::uint8_t method) {
  return method < 3 ? CONSTRUCTION[method] : std::string_view("other");
}

// What the item boxes of one meta say, read before any is listed.
struct MetaItems {
  std::optional<std::uint32_t> primary;
  std::vector<ItemInfo> infos;
  std::optional<ItemLocations> locations;
  std::vector<ItemReference> references;
  std::vector<FourCC> property_types;  // by index - 1
  std::vector<std::optional<std::vector<Field>>> property_fields;
  std::vector<ItemProperties> associations;
  std::optional<ByteRun> idat;  // its payload
};

// One listing of an item meta.
class MetaListing {
 public:
  MetaListing(const FileView& file, const BoxRecord& meta, Printer& out)
      : file_(file), meta_(meta), out_(out), path_(meta.path.begin(), meta.path.end()) {}

  void gather(std::uint64_t pos, std::uint64_t end) {
    while (const auto header = header_within(file_, pos, end)) {
      const std::string type = file_.type(pos).value_or("");
      const Bytes payload = file_.bytes(pos + header->header_length, header->size - header->header_length);
      if (type == "pitm" || type == "iinf" || type == "iloc" || type == "iref" || type == "iprp" ||
          type == "idat" || type == "grpl") {
        budget_ += header->size / CONTENT_BYTES_PER_LINE;
      }
      if (type == "pitm" && payload.size() >= 6) {
        std::uint64_t at = 4;
        if (const auto id = sized(payload, at, payload[0] == 0 ? 2u : 4u)) {
          items_.primary = static_cast<std::uint32_t>(*id);
        }
      } else if (type == "iinf") {
        for (const auto& [offset, info] : infe_children(payload)) {
          if (info) items_.infos.push_back(*info);
        }
      } else if (type == "iloc" && !items_.locations) {
        items_.locations = decode_iloc(payload);
      } else if (type == "iref") {
        if (auto refs = decode_iref(payload)) items_.references = std::move(*refs);
      } else if (type == "idat" && !items_.idat) {
        items_.idat = ByteRun{pos + header->header_length, payload};
      } else if (type == "iprp") {
        bool complete = false;
        for (const Child& child : children_of(payload, 0, complete)) {
          const Bytes body = bytes_at(payload, child.offset + child.header_length, child.size - child.header_length);
          const std::string child_type = type_text(four_cc(payload, child.offset + 4));
          if (child_type == "ipco" && items_.property_types.empty()) {
            bool all = false;
            for (const Child& property : children_of(body, 0, all)) {
              const FourCC property_type = four_cc(body, property.offset + 4);
              items_.property_types.push_back(property_type);
              items_.property_fields.push_back(decode_property(
                  type_text(property_type),
                  bytes_at(body, property.offset + property.header_length, property.size - property.header_length)));
            }
          } else if (child_type == "ipma") {
            if (auto entries = decode_ipma(body)) {
              for (ItemProperties& entry : *entries) items_.associations.push_back(std::move(entry));
            }
          }
        }
      }
      pos += header->size;
    }
  }

  // The children of the meta, then one line per item.
  void list(std::uint64_t pos, std::uint64_t end) {
    while (fits(end, pos, 8)) {
      const auto header = header_within(file_, pos, end);
      if (!header) {
        // The walker reports a box that does not fit, as it would here.
        dump_children(file_, pos, end, meta_.depth + 1, out_, Mode::all, meta_.path);
        break;
      }
      path_.push_back(file_.type_bytes(pos));
      const BoxRecord box{path_.back(), pos, header->size, header->header_length, meta_.depth + 1, path_};
      const ByteRun payload{pos + header->header_length,
                            file_.bytes(pos + header->header_length, header->size - header->header_length)};
      if (!list_item_box(box, payload)) {
        dump_children(file_, pos, pos + header->size, meta_.depth + 1, out_, Mode::all, meta_.path);
      }
      path_.pop_back();
      pos += header->size;
    }
    list_items();
  }

 private:
  // The infe boxes of an iinf payload: offset and decoding (nothing: another box).
  static std::vector<std::pair<Child, std::optional<ItemInfo>>> infe_children(Bytes payload) {
    std::vector<std::pair<Child, std::optional<ItemInfo>>> out;
    if (payload.size() < 4) return out;
    const std::uint64_t start = payload[0] == 0 ? 6 : 8;
    bool complete = false;
    for (const Child& child : children_of(payload, start, complete)) {
      std::optional<ItemInfo> info;
      if (type_text(four_cc(payload, child.offset + 4)) == "infe") {
        info = decode_infe(bytes_at(payload, child.offset + child.header_length, child.size - child.header_length));
      }
      out.emplace_back(child, info);
    }
    return out;
  }

  static std::vector<DecodedValue> whole(const ByteRun& payload, std::vector<Field> fields) {
    return {DecodedValue{std::nullopt, payload.offset, payload.bytes.size(), payload.bytes, std::move(fields)}};
  }

  // A box inside one of the item boxes, at `depth`, shown by `fields` (or its preview).
  void inner_box(const ByteRun& parent, std::uint64_t offset, std::uint64_t size, std::uint64_t header_length,
                 std::size_t depth, std::optional<std::vector<Field>> fields) {
    path_.push_back(file_.type_bytes(parent.offset + offset));
    header_length = read_box_header(parent.bytes, offset)->header_length;
    const BoxRecord box{path_.back(), parent.offset + offset, size, static_cast<std::size_t>(header_length),
                        depth, path_};
    const ByteRun payload{box.offset + header_length, bytes_at(parent.bytes, offset + header_length, size - header_length)};
    if (fields) out_.decoded(box, whole(payload, std::move(*fields)));
    else out_.leaf(box, payload);
    path_.pop_back();
  }

  // The report that ends the list of boxes inside an item box.
  void malformed(std::uint64_t offset, std::size_t depth) {
    ReportRecord report;
    report.depth = depth;
    report.offset = report.file_offset = offset;
    const auto header = file_.header(offset);
    report.size = header ? header->size : 1;
    report.path = path_;
    out_.report(report);
  }

  bool list_item_box(const BoxRecord& box, const ByteRun& payload) {
    const std::string type = type_text(box.type);
    const Bytes b = payload.bytes;
    const std::size_t depth = box.depth + 1;
    if (type == "pitm") {
      if (b.size() < 6) return false;
      std::uint64_t at = 4;
      const auto id = sized(b, at, b[0] == 0 ? 2u : 4u);
      if (!id) return false;
      out_.decoded(box, whole(payload, {Field::of_number("version", b[0]), Field::of_number("item", *id)}));
      return true;
    }
    if (type == "iinf") {
      if (b.size() < 6) return false;
      const std::uint64_t start = b[0] == 0 ? 6 : 8;
      std::uint64_t at = 4;
      const auto count = sized(b, at, b[0] == 0 ? 2u : 4u);
      if (!count) return false;
      out_.decoded(box, whole(payload, {Field::of_number("version", b[0]), Field::of_number("entries", *count)}));
      std::uint64_t end = start;
      for (const auto& [child, info] : infe_children(b)) {
        std::optional<std::vector<Field>> fields;
        if (info) fields = infe_fields(*info);
        inner_box(payload, child.offset, child.size, child.header_length, depth, std::move(fields));
        end = child.offset + child.size;
      }
      if (end < b.size()) malformed(payload.offset + end, depth);
      return true;
    }
    if (type == "iloc") {
      const auto locs = decode_iloc(b);
      if (!locs) return false;
      out_.decoded(box, whole(payload, {Field::of_number("version", locs->version),
                                        Field::of_number("offset_size", locs->offset_size),
                                        Field::of_number("length_size", locs->length_size),
                                        Field::of_number("base_offset_size", locs->base_offset_size),
                                        Field::of_number("index_size", locs->index_size),
                                        Field::of_number("items", locs->items.size())}));
      for (std::size_t i = 0; i < locs->items.size(); ++i) {
        const ItemLocation& item = locs->items[i];
        out_.entry(EntryRecord{depth, static_cast<std::uint32_t>(i + 1), payload.offset + item.entry,
                               {Field::of_number("item", item.id),
                                Field::of_word("construction", std::string(construction_name(item.construction))),
                                Field::of_number("data_reference", item.data_reference),
                                Field::of_number("base_offset", item.base_offset),
                                Field::of_number("extents", item.extents.size())}});
        for (std::size_t e = 0; e < item.extents.size(); ++e) {
          out_.entry(EntryRecord{depth + 1, static_cast<std::uint32_t>(e + 1), payload.offset + item.entry,
                                 extent_fields(item, item.extents[e])});
        }
      }
      return true;
    }
    if (type == "iref") {
      const auto refs = decode_iref(b);
      if (!refs) return false;
      out_.decoded(box, whole(payload, {Field::of_number("version", b[0]), Field::of_number("references", refs->size())}));
      for (const ItemReference& ref : *refs) {
        inner_box(payload, ref.offset, ref.size, ref.size == 0 ? 8 : 8, depth,
                  std::vector<Field>{Field::of_number("from", ref.from), Field::of_word("to", ids_text(ref.to))});
      }
      return true;
    }
    if (type == "grpl") {
      const auto groups = decode_grpl(b);
      if (!groups) return false;
      out_.decoded(box, whole(payload, {Field::of_number("groups", groups->size())}));
      for (const EntityGroup& group : *groups) {
        inner_box(payload, group.offset, group.size, 8, depth,
                  std::vector<Field>{Field::of_number("group", group.id),
                                     Field::of_word("entities", ids_text(group.entities))});
      }
      return true;
    }
    if (type == "iprp") {
      out_.container(box, false);
      bool complete = false;
      const std::vector<Child> children = children_of(b, 0, complete);
      for (const Child& child : children) {
        const std::string child_type = type_text(four_cc(b, child.offset + 4));
        const ByteRun body{payload.offset + child.offset + child.header_length,
                           bytes_at(b, child.offset + child.header_length, child.size - child.header_length)};
        path_.push_back(four_cc(b, child.offset + 4));
        const BoxRecord child_box{path_.back(), payload.offset + child.offset, child.size,
                                  static_cast<std::size_t>(child.header_length), depth, path_};
        if (child_type == "ipco") {
          list_properties(child_box, body);
        } else if (const auto entries = child_type == "ipma" ? decode_ipma(body.bytes) : std::nullopt) {
          list_associations(child_box, body, *entries);
        } else {
          out_.leaf(child_box, body);
        }
        path_.pop_back();
      }
      const std::uint64_t end = children.empty() ? 0 : children.back().offset + children.back().size;
      if (!complete) malformed(payload.offset + end, depth);
      return true;
    }
    return false;
  }

  void list_properties(const BoxRecord& box, const ByteRun& payload) {
    out_.container(box, false);
    bool complete = false;
    const std::vector<Child> children = children_of(payload.bytes, 0, complete);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const Child& child = children[i];
      path_.push_back(four_cc(payload.bytes, child.offset + 4));
      const BoxRecord property{path_.back(), payload.offset + child.offset, child.size,
                               static_cast<std::size_t>(child.header_length), box.depth + 1, path_};
      const ByteRun body{property.offset + child.header_length,
                         bytes_at(payload.bytes, child.offset + child.header_length, child.size - child.header_length)};
      std::vector<Field> fields{Field::of_number("property", i + 1)};
      auto decoded = decode_property(type_text(property.type), body.bytes);
      std::vector<DecodedValue> values;
      if (decoded) {
        fields.insert(fields.end(), decoded->begin(), decoded->end());
        values = whole(body, std::move(fields));
      } else {
        // Unknown: its number, then its preview.
        values = whole(body, std::move(fields));
        values.push_back(DecodedValue{std::nullopt, body.offset, body.bytes.size(), body.bytes, {}});
      }
      out_.decoded(property, values);
      path_.pop_back();
    }
    if (!complete) {
      const std::uint64_t end = children.empty() ? 0 : children.back().offset + children.back().size;
      malformed(payload.offset + end, box.depth + 1);
    }
  }

  void list_associations(const BoxRecord& box, const ByteRun& payload, const std::vector<ItemProperties>& entries) {
    out_.decoded(box, whole(payload, {Field::of_number("version", payload.bytes[0]),
                                      Field::of_number("flags", payload.bytes[3]),
                                      Field::of_number("entries", entries.size())}));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out_.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1), payload.offset + entries[i].offset,
                             {Field::of_number("item", entries[i].item),
                              Field::of_word("properties", associations_text(entries[i].associations))}});
    }
  }

  // "1* 2 3": property indexes, essential ones marked with '*'.
  static std::string associations_text(const std::vector<Association>& associations) {
    std::string out;
    for (const Association& a : associations) {
      out += (out.empty() ? "" : " ") + std::to_string(a.property) + (a.essential ? "*" : "");
    }
    return out;
  }

  static std::vector<Field> infe_fields(const ItemInfo& info) {
    std::vector<Field> fields{Field::of_number("version", info.version), Field::of_number("item", info.id),
                              Field::of_number("protection", info.protection)};
    if (info.version >= 2) fields.push_back(Field::of_text("item_type", info.type));
    fields.push_back(Field::of_text("name", info.name));
    if (info.version < 2 || info.type == "mime") {
      fields.push_back(Field::of_text("content_type", info.content_type));
      if (!info.encoding.empty()) fields.push_back(Field::of_text("encoding", info.encoding));
    }
    if (info.type == "uri ") fields.push_back(Field::of_text("uri_type", info.uri_type));
    if (info.version >= 2) fields.push_back(Field::of_boolean("hidden", info.hidden));
    return fields;
  }

  // Where an extent lies: an absolute file offset (for idat extents, inside
  // the idat), or an offset into another item.
  std::vector<Field> extent_fields(const ItemLocation& item, const Extent& extent) const {
    std::vector<Field> fields;
    if (extent.index) fields.push_back(Field::of_number("index", *extent.index));
    const std::uint64_t offset = add_saturating(item.base_offset, extent.offset);
    if (item.construction == 0 && item.data_reference == 0) {
      fields.push_back(Field::of_number("offset", offset));
    } else if (item.construction == 1 && items_.idat) {
      fields.push_back(Field::of_number("offset", add_saturating(items_.idat->offset, offset)));
      fields.push_back(Field::of_number("idat_offset", offset));
    } else if (item.construction == 2) {
      fields.push_back(Field::of_number("item_offset", offset));
    } else {
      fields.push_back(Field::of_number("stated_offset", offset));
    }
    fields.push_back(Field::of_number("length", extent.length));
    return fields;
  }

  // The bytes of an item when they are one run in this file (or its idat) that
  // the listing may read: its absolute offset and bytes.
  std::optional<ByteRun> item_bytes(const ItemLocation& loc) const {
    if (loc.extents.size() != 1 || loc.data_reference != 0) return std::nullopt;
    const std::uint64_t offset = add_saturating(loc.base_offset, loc.extents[0].offset);
    const std::uint64_t length = loc.extents[0].length;
    if (loc.construction == 1 && items_.idat) {
      if (!fits(items_.idat->bytes.size(), offset, length)) return std::nullopt;
      return ByteRun{items_.idat->offset + offset, bytes_at(items_.idat->bytes, offset, length)};
    }
    if (loc.construction != 0 || length == 0 || !file_.holds(offset, length)) return std::nullopt;
    // A stream is read once, in file order, and must list as the file does:
    // only bytes from the meta on are read, within reach of its end, and the
    // whole run from its end is read first, so that the boxes after it are
    // still there for the walk.
    const std::uint64_t meta_end = meta_.offset + meta_.size;
    const std::uint64_t end = add_saturating(offset, length);
    if (offset < meta_.offset || end > add_saturating(meta_end, ITEM_REACH)) return std::nullopt;
    if (end > meta_end) {
      if (!file_.holds(meta_end, end - meta_end)) return std::nullopt;
      file_.bytes(meta_end, end - meta_end);
    }
    return ByteRun{offset, file_.bytes(offset, length)};
  }

  void list_items() {
    for (std::size_t i = 0; i < items_.infos.size(); ++i) {
      const ItemInfo& info = items_.infos[i];
      std::vector<Field> fields{Field::of_number("item", info.id), Field::of_text("item_type", info.type)};
      if (!info.name.empty()) fields.push_back(Field::of_text("name", info.name));
      if (!info.content_type.empty()) fields.push_back(Field::of_text("content_type", info.content_type));
      fields.push_back(Field::of_boolean("primary", items_.primary == info.id));
      if (info.hidden) fields.push_back(Field::of_boolean("hidden", true));
      const ItemLocation* loc = nullptr;
      if (items_.locations) {
        for (const ItemLocation& candidate : items_.locations->items) {
          if (candidate.id == info.id) loc = &candidate;
        }
      }
      std::string types;
      for (const ItemProperties& entry : items_.associations) {
        if (entry.item != info.id) continue;
        for (const Association& a : entry.associations) {
          if (a.property == 0 || a.property > items_.property_types.size()) continue;
          types += (types.empty() ? "" : " ") + type_text(items_.property_types[a.property - 1u]);
          const auto& decoded = items_.property_fields[a.property - 1u];
          const std::string type = type_text(items_.property_types[a.property - 1u]);
          if (decoded && (type == "ispe" || type == "irot" || type == "auxC")) {
            fields.insert(fields.end(), decoded->begin(), decoded->end());
          }
        }
      }
      if (!types.empty()) fields.push_back(Field::of_word("properties", types));
      std::string references;
      for (const ItemReference& ref : items_.references) {
        if (ref.from != info.id) continue;
        std::string to = ids_text(ref.to);
        std::replace(to.begin(), to.end(), ' ', ',');
        references += (references.empty() ? "" : " ") + type_text(ref.type) + ":" + to;
      }
      if (!references.empty()) fields.push_back(Field::of_text("references", references));
      std::optional<ByteRun> bytes;
      if (loc) {
        if (loc->construction != 0) {
          fields.push_back(Field::of_word("construction", std::string(construction_name(loc->construction))));
        }
        std::uint64_t length = 0;
        for (const Extent& e : loc->extents) length = add_saturating(length, e.length);
        if (!loc->extents.empty()) {
          const std::vector<Field> first = extent_fields(*loc, loc->extents[0]);
          for (const Field& f : first) {
            if (f.name != "length" && f.name != "index") fields.push_back(f);
          }
        }
        fields.push_back(Field::of_number("length", length));
        if (loc->extents.size() != 1) fields.push_back(Field::of_number("extents", loc->extents.size()));
        bytes = item_bytes(*loc);
      } else {
        fields.push_back(Field::of_text("problem", "no location"));
      }
      out_.entry(EntryRecord{meta_.depth + 1, static_cast<std::uint32_t>(i + 1), bytes ? bytes->offset : 0, fields});
      if (bytes) list_item_contents(info, *bytes);
    }
  }

  // An Exif or XMP item's contents, one level below its line.
  void list_item_contents(const ItemInfo& info, const ByteRun& bytes) {
    const std::size_t depth = meta_.depth + 2;
    if (info.type == "Exif") {
      const auto start = exif_item_tiff_start(bytes.bytes);
      if (!start) {
        list_packet_lines<ExifLine>(std::vector<ExifLine>{ExifLine{0, {Field::of_text("problem", "TIFF header offset outside the item")}}},
                                    bytes.offset, depth, out_, &budget_);
        return;
      }
      list_packet_lines<ExifLine>(read_exif(bytes.bytes.subspan(static_cast<std::size_t>(*start))),
                                  bytes.offset + *start, depth, out_, &budget_);
    } else if (info.type == "mime" && (info.content_type == "application/rdf+xml" ||
                                       info.content_type == "application/xmp+xml")) {
      list_packet_lines<XmpLine>(read_xmp(bytes.bytes), bytes.offset, depth, out_, &budget_);
    }
  }

  const FileView& file_;
  const BoxRecord& meta_;
  Printer& out_;
  std::vector<FourCC> path_;
  MetaItems items_;
  // Lines the items' contents may still take: any number of items may point
  // at the same bytes, so the lines are paid for by the item boxes of this
  // meta, one per CONTENT_BYTES_PER_LINE of them.
  std::uint64_t budget_ = 0;
};

}  // namespace

bool list_item_meta(const FileView& file, const BoxRecord& meta, std::uint64_t child_start,
                    std::uint64_t box_end, Printer& out) {
  bool holds_items = false;
  std::uint64_t pos = child_start;
  while (const auto header = header_within(file, pos, box_end)) {
    const std::string type = file.type(pos).value_or("");
    holds_items |= type == "pitm" || type == "iinf" || type == "iloc";
    pos += header->size;
  }
  if (!holds_items) return false;
  MetaListing listing(file, meta, out);
  listing.gather(child_start, box_end);
  listing.list(child_start, box_end);
  return true;
}

}  // namespace boxwalk

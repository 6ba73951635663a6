// heif_items.cpp: the item boxes of a `meta` and the lines that bring each
// item together.
#include "decoders/heif_items.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "decoders/exif.h"
#include "decoders/heif_properties.h"
#include "decoders/packets.h"
#include "decoders/registry.h"
#include "decoders/xmp.h"
#include "decoders/value_forms.h"
#include "text/text.h"
#include "walk/box_cursor.h"
#include "walk/box_types.h"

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

// The child boxes of file[start, end) up to the first that does not fit, and
// where and why the cursor stopped: they fill the range when it stopped at its end.
struct Children {
  std::vector<CursorBox> boxes;
  CursorStop stop;
  bool complete() const { return stop.reason == StopReason::end_of_range; }
};
Children children_of(const FileView& file, std::uint64_t start, std::uint64_t end) {
  Children out;
  BoxCursor cursor(file, start, end);
  while (const auto child = cursor.next()) out.boxes.push_back(*child);
  out.stop = cursor.stop();
  return out;
}

// The payload of a box the cursor found, which lies in the file.
Bytes payload_of(const FileView& file, const CursorBox& box) {
  return file.bytes(box.payload_start(), box.header.size - box.header.header_length);
}

// An item's type as its lines show it: "" before version 2, which has none.
std::string item_type_text(const ItemInfo& info) { return info.type ? type_text(*info.type) : ""; }

// The most references, entities or properties one line lists: past it the line
// says how many it left out, so that no line grows with its box.
constexpr std::uint64_t LISTED_LIMIT = 256;

// The IDs of a reference or group, at most LISTED_LIMIT of them, as `name`, and
// `name_left_out` with the count of the rest.
void append_ids(std::vector<Field>& fields, std::string_view name, std::string_view left_out_name,
                const std::vector<std::uint32_t>& ids) {
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(ids.size(), LISTED_LIMIT));
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out.push_back(' ');
    out.append(std::to_string(ids[i]));
  }
  fields.push_back(Field::of_word(name, std::move(out)));
  if (ids.size() > shown) fields.push_back(Field::of_number(left_out_name, ids.size() - shown));
}

// What a box of `type` in one of type `parent` is to the items' listing.
ItemBox item_box_of(const FourCC& type, const FourCC& parent) { return box_type(type, parent).item_box; }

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
    info.type = four_cc(b, pos);
    pos += 4;
    info.hidden = (b[3] & 1) != 0;
  }
  info.name = c_text(b, pos);
  if (info.version < 2 || info.type == "mime"_4cc) {
    info.content_type = c_text(b, pos);
    if (pos < b.size()) info.encoding = c_text(b, pos);
  } else if (info.type == "uri "_4cc) {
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

std::optional<std::vector<ItemReference>> decode_iref(const FileView& file, std::uint64_t start,
                                                     std::uint64_t end) {
  if (end < start || end - start < 4 || !file.holds(start, 4)) return std::nullopt;
  const std::uint8_t version = file.bytes(start, 1)[0];
  if (version > 1) return std::nullopt;
  const unsigned id_size = version == 0 ? 2 : 4;
  const Children boxes = children_of(file, start + 4, end);
  if (!boxes.complete()) return std::nullopt;
  std::vector<ItemReference> refs;
  for (const CursorBox& child : boxes.boxes) {
    ItemReference ref{child.offset, child.header.size, child.header.header_length, child.header.type, 0, {}};
    const Bytes body = file.bytes(child.offset, child.header.size);
    std::uint64_t pos = child.header.header_length;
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

std::optional<std::vector<EntityGroup>> decode_grpl(const FileView& file, std::uint64_t start,
                                                    std::uint64_t end) {
  const Children boxes = children_of(file, start, end);
  if (!boxes.complete()) return std::nullopt;
  std::vector<EntityGroup> groups;
  for (const CursorBox& child : boxes.boxes) {
    const Bytes body = file.bytes(child.offset, child.header.size);
    std::uint64_t pos = child.header.header_length + 4;  // version and flags
    const auto id = sized(body, pos, 4);
    const auto count = id ? sized(body, pos, 4) : std::nullopt;
    if (!count) return std::nullopt;
    EntityGroup group{child.offset, child.header.size, child.header.header_length, child.header.type,
                      static_cast<std::uint32_t>(*id), {}};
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
// The bytes of item contents (Exif, XMP) one meta may have decoded: a fixed
// allowance for ordinary files, then CONTENT_BYTES_PER_ITEM_BYTE per byte of
// its item boxes, so that items pointing into one large block at many places
// cost work in proportion to the file.
constexpr std::uint64_t CONTENT_ALLOWANCE = 4u << 20;
constexpr std::uint64_t CONTENT_BYTES_PER_ITEM_BYTE = 16;

const std::string_view CONSTRUCTION[] = {"file", "idat", "item"};

std::string_view construction_name(std::uint8_t method) {
  return method < 3 ? CONSTRUCTION[method] : std::string_view("other");
}

// The boxes of an iinf, each with its decoding when it is an infe.
struct ItemInfoBoxes {
  std::optional<std::uint64_t> count;  // as the iinf states it
  std::vector<std::pair<CursorBox, std::optional<ItemInfo>>> boxes;
  std::optional<CursorStop> stop;  // where its children stopped, when before its end
};

// The boxes of an ipco, each with its fields when its layout is known.
struct PropertyBoxes {
  std::vector<CursorBox> boxes;
  std::vector<std::optional<std::vector<Field>>> fields;
  std::optional<CursorStop> stop;
};

// The item boxes of one meta, each decoded once, by its offset, and what the
// item lines take from them.
struct MetaItems {
  std::map<std::uint64_t, std::optional<std::uint32_t>> pitm;
  std::map<std::uint64_t, ItemInfoBoxes> iinf;
  std::map<std::uint64_t, std::optional<ItemLocations>> iloc;
  std::map<std::uint64_t, std::optional<std::vector<ItemReference>>> iref;
  std::map<std::uint64_t, std::optional<std::vector<EntityGroup>>> grpl;
  std::map<std::uint64_t, Children> iprp;
  std::map<std::uint64_t, PropertyBoxes> ipco;
  std::map<std::uint64_t, std::optional<std::vector<ItemProperties>>> ipma;

  std::optional<std::uint32_t> primary;
  struct Info {
    const ItemInfo* info;
    std::uint64_t offset;  // of its infe
  };
  std::vector<Info> infos;
  const ItemLocations* locations = nullptr;
  std::uint64_t locations_offset = 0;  // of the iloc payload
  const std::vector<ItemReference>* references = nullptr;
  const PropertyBoxes* properties = nullptr;  // by index - 1
  std::optional<ByteRun> idat;  // its payload

  // Looked up by item ID, built once all boxes are read.
  std::unordered_map<std::uint32_t, const ItemLocation*> location_of;
  std::unordered_map<std::uint32_t, std::vector<const ItemProperties*>> associations_of;
  std::unordered_map<std::uint32_t, std::vector<const ItemReference*>> references_of;
};

// The primary item a `pitm` payload names (a full box; version 0: a 16-bit ID).
std::optional<std::uint32_t> decode_pitm(Bytes b) {
  if (b.size() < 6) return std::nullopt;
  std::uint64_t at = 4;
  const auto id = sized(b, at, b[0] == 0 ? 2u : 4u);
  if (!id) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

// Field names of an item line taken a second time, with a number: "width_2".
// A listing keeps them so that a record's names outlive its fields.
class RepeatedNames {
 public:
  std::string_view name(std::string_view base, std::size_t count) {
    std::string wanted = std::string(base) + "_" + std::to_string(count);
    return *names_.insert(std::move(wanted)).first;
  }

 private:
  std::set<std::string, std::less<>> names_;
};

// One listing of an item meta.
class MetaListing {
 public:
  MetaListing(const FileView& file, const BoxRecord& meta, Printer& out, const NestedWalk& walk,
              std::uint64_t& contents_pool)
      : file_(file), meta_(meta), out_(out), walk_(walk), path_(meta.path.begin(), meta.path.end()),
        contents_pool_(contents_pool) {}

  // Decodes the item boxes among the meta's children [start, end), each once.
  void gather(std::uint64_t start, std::uint64_t end) {
    BoxCursor children(file_, start, end);
    std::vector<const std::vector<ItemProperties>*> ipmas;
    while (const auto child = children.next()) {
      const ItemBox kind = item_box_of(child->header.type, "meta"_4cc);
      const Bytes payload = payload_of(file_, *child);
      if (kind != ItemBox::none) {
        budget_ += child->header.size / CONTENT_BYTES_PER_LINE;
        content_bytes_ = add_saturating(content_bytes_, child->header.size * CONTENT_BYTES_PER_ITEM_BYTE);
      }
      switch (kind) {
        case ItemBox::primary: {
          const auto& id = items_.pitm[child->offset] = decode_pitm(payload);
          if (id) items_.primary = *id;
          break;
        }
        case ItemBox::infos: {
          const ItemInfoBoxes& infes = items_.iinf[child->offset] = infe_children(*child);
          for (const auto& [box, info] : infes.boxes) {
            if (info) items_.infos.push_back({&*info, box.offset});
          }
          break;
        }
        case ItemBox::locations: {
          const auto& locs = items_.iloc[child->offset] = decode_iloc(payload);
          if (locs && !items_.locations) {
            items_.locations = &*locs;
            items_.locations_offset = child->payload_start();
          }
          break;
        }
        case ItemBox::references: {
          const auto& refs = items_.iref[child->offset] = decode_iref(file_, child->payload_start(), child->end());
          if (refs) items_.references = &*refs;
          break;
        }
        case ItemBox::groups:
          items_.grpl[child->offset] = decode_grpl(file_, child->payload_start(), child->end());
          break;
        case ItemBox::data:
          if (!items_.idat) items_.idat = ByteRun{child->payload_start(), payload};
          break;
        case ItemBox::properties: {
          const Children& boxes = items_.iprp[child->offset] = children_of(file_, child->payload_start(), child->end());
          for (const CursorBox& box : boxes.boxes) {
            const ItemBox inner = item_box_of(box.header.type, "iprp"_4cc);
            if (inner == ItemBox::property_container) {
              const PropertyBoxes& properties = items_.ipco[box.offset] = decode_properties(box);
              if (!items_.properties || items_.properties->boxes.empty()) items_.properties = &properties;
            } else if (inner == ItemBox::associations) {
              const auto& entries = items_.ipma[box.offset] = decode_ipma(payload_of(file_, box));
              if (entries) ipmas.push_back(&*entries);
            }
          }
          break;
        }
        default:
          break;
      }
    }
    index(ipmas);
  }

  // The children of the meta, then one line per item.
  void list(std::uint64_t start, std::uint64_t end) {
    BoxCursor children(file_, start, end);
    while (const auto child = children.next()) {
      path_.push_back(child->header.type);
      const BoxRecord box{child->header.type, child->offset, child->header.size,
                          child->header.header_length, meta_.depth + 1, path_};
      const ByteRun payload{child->payload_start(), payload_of(file_, *child)};
      if (!list_item_box(box, *child, payload)) {
        walk_(child->offset, child->end(), meta_.depth + 1);
      }
      path_.pop_back();
    }
    const CursorStop& stop = children.stop();
    if (stop.reason != StopReason::end_of_range && stop.reason != StopReason::header_cut) {
      // The walker reports a box that does not fit, as it would here.
      walk_(stop.offset, end, meta_.depth + 1);
    }
    list_items();
  }

 private:
  // The lookups of the item lines, by item ID, in the order the boxes give them.
  void index(const std::vector<const std::vector<ItemProperties>*>& ipmas) {
    if (items_.locations) {
      // The last entry of an ID is the one its line shows.
      for (const ItemLocation& loc : items_.locations->items) items_.location_of[loc.id] = &loc;
    }
    for (const auto* entries : ipmas) {
      for (const ItemProperties& entry : *entries) items_.associations_of[entry.item].push_back(&entry);
    }
    if (items_.references) {
      for (const ItemReference& ref : *items_.references) items_.references_of[ref.from].push_back(&ref);
    }
  }

  ItemInfoBoxes infe_children(const CursorBox& iinf) const {
    ItemInfoBoxes out;
    const std::uint64_t payload_start = iinf.payload_start();
    const Bytes b = payload_of(file_, iinf);
    if (b.size() >= 6) {
      std::uint64_t at = 4;
      out.count = sized(b, at, b[0] == 0 ? 2u : 4u);
    }
    if (iinf.end() - payload_start < 4) return out;
    const std::uint64_t start = payload_start + (b[0] == 0 ? 6 : 8);
    const Children children = children_of(file_, start, iinf.end());
    for (const CursorBox& child : children.boxes) {
      std::optional<ItemInfo> info;
      if (item_box_of(child.header.type, "iinf"_4cc) == ItemBox::info_entry) {
        info = decode_infe(payload_of(file_, child));
      }
      out.boxes.emplace_back(child, std::move(info));
    }
    if (!children.complete()) out.stop = children.stop;
    return out;
  }

  PropertyBoxes decode_properties(const CursorBox& ipco) const {
    PropertyBoxes out;
    Children children = children_of(file_, ipco.payload_start(), ipco.end());
    for (const CursorBox& property : children.boxes) {
      out.fields.push_back(decode_property(property.header.type, payload_of(file_, property)));
    }
    if (!children.complete()) out.stop = children.stop;
    out.boxes = std::move(children.boxes);
    return out;
  }

  static std::vector<DecodedValue> whole(const ByteRun& payload, std::vector<Field> fields) {
    return {DecodedValue{std::nullopt, payload.offset, payload.bytes.size(), payload.bytes, std::move(fields)}};
  }

  // A box inside one of the item boxes, at `depth`, shown by `fields` (or its preview).
  void inner_box(const FourCC& type, std::uint64_t offset, std::uint64_t size, std::size_t header_length,
                 std::size_t depth, std::optional<std::vector<Field>> fields) {
    path_.push_back(type);
    const BoxRecord box{type, offset, size, header_length, depth, path_};
    const ByteRun payload{offset + header_length, file_.bytes(offset + header_length, size - header_length)};
    if (fields) out_.decoded(box, whole(payload, std::move(*fields)));
    else out_.leaf(box, payload);
    path_.pop_back();
  }

  // The report that ends the list of boxes inside an item box, where the cursor stopped.
  void malformed(const CursorStop& stop, std::size_t depth) {
    ReportRecord report;
    report.depth = depth;
    report.offset = report.file_offset = stop.offset;
    report.size = stop.header ? stop.header->size : 1;
    report.path = path_;
    out_.report(report);
  }

  bool list_item_box(const BoxRecord& box, const CursorBox& found, const ByteRun& payload) {
    const ItemBox kind = item_box_of(box.type, "meta"_4cc);
    const Bytes b = payload.bytes;
    const std::size_t depth = box.depth + 1;
    if (kind == ItemBox::primary) {
      const auto& id = items_.pitm.at(found.offset);
      if (!id) return false;
      out_.decoded(box, whole(payload, {Field::of_number("version", b[0]), Field::of_number("item", *id)}));
      return true;
    }
    if (kind == ItemBox::infos) {
      const ItemInfoBoxes& infes = items_.iinf.at(found.offset);
      if (!infes.count) return false;
      std::vector<Field> counted{Field::of_number("version", b[0]), Field::of_number("entries", *infes.count)};
      if (*infes.count != infes.boxes.size()) {
        counted.push_back(Field::of_text("problem", "counts " + std::to_string(*infes.count) + " entries, holds " +
                                                       std::to_string(infes.boxes.size())));
      }
      out_.decoded(box, whole(payload, std::move(counted)));
      for (const auto& [child, info] : infes.boxes) {
        std::optional<std::vector<Field>> fields;
        if (info) fields = infe_fields(*info);
        inner_box(child.header.type, child.offset, child.header.size, child.header.header_length, depth,
                  std::move(fields));
      }
      if (infes.stop) malformed(*infes.stop, depth);
      return true;
    }
    if (kind == ItemBox::locations) {
      const auto& locs = items_.iloc.at(found.offset);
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
    if (kind == ItemBox::references) {
      const auto& refs = items_.iref.at(found.offset);
      if (!refs) return false;
      out_.decoded(box, whole(payload, {Field::of_number("version", b[0]), Field::of_number("references", refs->size())}));
      for (const ItemReference& ref : *refs) {
        std::vector<Field> fields{Field::of_number("from", ref.from)};
        append_ids(fields, "to", "to_left_out", ref.to);
        inner_box(ref.type, ref.offset, ref.size, ref.header_length, depth, std::move(fields));
      }
      return true;
    }
    if (kind == ItemBox::groups) {
      const auto& groups = items_.grpl.at(found.offset);
      if (!groups) return false;
      out_.decoded(box, whole(payload, {Field::of_number("groups", groups->size())}));
      for (const EntityGroup& group : *groups) {
        std::vector<Field> fields{Field::of_number("group", group.id)};
        append_ids(fields, "entities", "entities_left_out", group.entities);
        inner_box(group.type, group.offset, group.size, group.header_length, depth, std::move(fields));
      }
      return true;
    }
    if (kind == ItemBox::properties) {
      out_.container(box, false);
      const Children& children = items_.iprp.at(found.offset);
      for (const CursorBox& child : children.boxes) {
        const ByteRun body{child.payload_start(), payload_of(file_, child)};
        path_.push_back(child.header.type);
        const BoxRecord child_box{child.header.type, child.offset, child.header.size,
                                  child.header.header_length, depth, path_};
        const ItemBox inner = item_box_of(child.header.type, "iprp"_4cc);
        const auto* entries = inner == ItemBox::associations ? &items_.ipma.at(child.offset) : nullptr;
        if (inner == ItemBox::property_container) {
          list_properties(child_box, items_.ipco.at(child.offset));
        } else if (entries && *entries) {
          list_associations(child_box, body, **entries);
        } else {
          out_.leaf(child_box, body);
        }
        path_.pop_back();
      }
      if (!children.complete()) malformed(children.stop, depth);
      return true;
    }
    return false;
  }

  void list_properties(const BoxRecord& box, const PropertyBoxes& properties) {
    out_.container(box, false);
    for (std::size_t i = 0; i < properties.boxes.size(); ++i) {
      const CursorBox& child = properties.boxes[i];
      path_.push_back(child.header.type);
      const BoxRecord property{child.header.type, child.offset, child.header.size,
                               child.header.header_length, box.depth + 1, path_};
      const ByteRun body{child.payload_start(), payload_of(file_, child)};
      std::vector<Field> fields{Field::of_number("property", i + 1)};
      const auto& decoded = properties.fields[i];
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
    if (properties.stop) malformed(*properties.stop, box.depth + 1);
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

  // "1* 2 3": property indexes, essential ones marked with '*'. An entry holds
  // at most 255 of them (its count is one byte), so the line is bounded by them.
  static std::string associations_text(const std::vector<Association>& associations) {
    std::string out;
    for (const Association& a : associations) {
      if (!out.empty()) out.push_back(' ');
      out.append(std::to_string(a.property));
      if (a.essential) out.push_back('*');
    }
    return out;
  }

  static std::vector<Field> infe_fields(const ItemInfo& info) {
    std::vector<Field> fields{Field::of_number("version", info.version), Field::of_number("item", info.id),
                              Field::of_number("protection", info.protection)};
    if (info.version >= 2) fields.push_back(Field::of_text("item_type", item_type_text(info)));
    fields.push_back(Field::of_text("name", info.name));
    if (info.version < 2 || info.type == "mime"_4cc) {
      fields.push_back(Field::of_text("content_type", info.content_type));
      if (!info.encoding.empty()) fields.push_back(Field::of_text("encoding", info.encoding));
    }
    if (info.type == "uri "_4cc) fields.push_back(Field::of_text("uri_type", info.uri_type));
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

  // What is wrong with where an item's extents lie, when the bytes they name
  // cannot be where they say: the first such extent, or nothing.
  std::optional<std::string> location_fault(const ItemLocation& loc) const {
    if (loc.data_reference != 0 || loc.construction > 2) return std::nullopt;
    for (std::size_t e = 0; e < loc.extents.size(); ++e) {
      const Extent& extent = loc.extents[e];
      const std::string which = "extent " + std::to_string(e + 1);
      if (extent.offset > ~std::uint64_t{0} - loc.base_offset) {
        return which + ": base offset and offset pass 2^64";
      }
      const std::uint64_t offset = loc.base_offset + extent.offset;
      if (loc.construction == 0 && !file_.holds(offset, extent.length)) {
        return which + " reaches past the end of the file";
      }
      if (loc.construction == 1) {
        if (!items_.idat) return which + " lies in an idat the meta does not hold";
        if (!fits(items_.idat->bytes.size(), offset, extent.length)) {
          return which + " reaches past the end of the idat";
        }
      }
    }
    return std::nullopt;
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

  // The properties of an item: their types, the facts of those the line
  // states (size, rotation, auxiliary kind), and how many were left out.
  void add_properties(std::uint32_t id, std::vector<Field>& fields) const {
    const auto found = items_.associations_of.find(id);
    if (found == items_.associations_of.end() || !items_.properties) return;
    const PropertyBoxes& properties = *items_.properties;
    std::string types;
    std::uint64_t listed = 0, left_out = 0;
    std::unordered_set<std::uint16_t> stated;
    for (const ItemProperties* entry : found->second) {
      for (const Association& a : entry->associations) {
        if (a.property == 0 || a.property > properties.boxes.size()) continue;
        if (listed == LISTED_LIMIT) {
          ++left_out;
          continue;
        }
        ++listed;
        const FourCC type = properties.boxes[a.property - 1u].header.type;
        if (!types.empty()) types.push_back(' ');
        types.append(type_text(type));
        const auto& decoded = properties.fields[a.property - 1u];
        // A property associated twice states its facts once.
        if (decoded && box_type(type, "ipco"_4cc).item_fact &&
            stated.insert(a.property).second) {
          for (const Field& fact : *decoded) fields.push_back(cut_fact(fact));
        }
      }
    }
    if (!types.empty()) fields.push_back(Field::of_word("properties", std::move(types)));
    if (left_out > 0) fields.push_back(Field::of_number("properties_left_out", left_out));
  }

  // A fact as an item line states it: a text of more than FACT_TEXT_LIMIT
  // bytes cut at the start of a character, then "...", since any number of
  // items may repeat one property.
  static Field cut_fact(const Field& fact) {
    if (fact.kind != Field::Kind::text || fact.text.size() <= FACT_TEXT_LIMIT) return fact;
    std::size_t end = FACT_TEXT_LIMIT;
    while (end > 0 && (static_cast<unsigned char>(fact.text[end]) & 0xC0u) == 0x80u) --end;
    return Field::of_text(fact.name, fact.text.substr(0, end) + "...");
  }

  // "dimg:2,3 thmb:1": the items it refers to, by reference type, and how many were left out.
  void add_references(std::uint32_t id, std::vector<Field>& fields) const {
    const auto found = items_.references_of.find(id);
    if (found == items_.references_of.end()) return;
    std::string references;
    std::uint64_t listed = 0, left_out = 0;
    for (const ItemReference* ref : found->second) {
      const std::uint64_t shown = std::min<std::uint64_t>(ref->to.size(), LISTED_LIMIT - listed);
      left_out += ref->to.size() - shown;
      if (shown == 0 && !ref->to.empty()) continue;
      if (!references.empty()) references.push_back(' ');
      references.append(type_text(ref->type)).push_back(':');
      for (std::uint64_t i = 0; i < shown; ++i) {
        if (i > 0) references.push_back(',');
        references.append(std::to_string(ref->to[static_cast<std::size_t>(i)]));
      }
      listed += shown;
    }
    if (!references.empty()) fields.push_back(Field::of_text("references", std::move(references)));
    if (left_out > 0) fields.push_back(Field::of_number("references_left_out", left_out));
  }

  // A record names each field once: a name taken again gets its count ("width_2").
  void name_repeats(std::vector<Field>& fields) {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (Field& field : fields) {
      const std::size_t count = ++seen[field.name];
      if (count > 1) field.name = names_.name(field.name, count);
    }
  }

  void list_items() {
    // The line of each item ID's first infe, and the item whose contents each
    // run of bytes was listed below.
    std::unordered_map<std::uint32_t, std::size_t> first_line;
    // (offset, length, read as Exif)
    std::map<std::tuple<std::uint64_t, std::uint64_t, bool>, std::uint32_t> contents_listed;
    for (std::size_t i = 0; i < items_.infos.size(); ++i) {
      const ItemInfo& info = *items_.infos[i].info;
      std::vector<Field> fields{Field::of_number("item", info.id), Field::of_text("item_type", item_type_text(info))};
      if (!info.name.empty()) fields.push_back(Field::of_text("name", info.name));
      if (!info.content_type.empty()) fields.push_back(Field::of_text("content_type", info.content_type));
      fields.push_back(Field::of_boolean("primary", items_.primary == info.id));
      if (info.hidden) fields.push_back(Field::of_boolean("hidden", true));
      const auto [first, is_first] = first_line.try_emplace(info.id, i + 1);
      if (!is_first) {
        // Its properties, references and location are on the first line of its ID.
        fields.push_back(Field::of_number("repeats", first->second));
        fields.push_back(Field::of_text("problem", "item ID given before"));
        EntryRecord record{meta_.depth + 1, static_cast<std::uint32_t>(i + 1), items_.infos[i].offset,
                           std::move(fields)};
        record.damaged = true;
        out_.entry(record);
        continue;
      }
      add_properties(info.id, fields);
      add_references(info.id, fields);
      const auto found = items_.location_of.find(info.id);
      const ItemLocation* loc = found == items_.location_of.end() ? nullptr : found->second;
      std::optional<ByteRun> bytes;
      std::optional<std::string> fault;
      if (loc) {
        if (loc->construction != 0) {
          fields.push_back(Field::of_word("construction", std::string(construction_name(loc->construction))));
        }
        std::uint64_t length = 0;
        for (const Extent& e : loc->extents) length = add_saturating(length, e.length);
        if (!loc->extents.empty()) {
          for (Field& f : extent_fields(*loc, loc->extents[0])) {
            if (f.name != "length" && f.name != "index") fields.push_back(std::move(f));
          }
        }
        fields.push_back(Field::of_number("length", length));
        if (loc->extents.size() != 1) fields.push_back(Field::of_number("extents", loc->extents.size()));
        fault = location_fault(*loc);
        if (fault) fields.push_back(Field::of_text("problem", *fault));
        else bytes = item_bytes(*loc);
      } else {
        fields.push_back(Field::of_text("problem", "no location"));
      }
      const bool lists_contents = bytes && lists_contents_of(info);
      std::optional<std::uint32_t> shares;
      if (lists_contents) {
        const auto [listed, is_new] = contents_listed.try_emplace({bytes->offset, bytes->bytes.size(), info.type == "Exif"_4cc}, info.id);
        if (!is_new) shares = listed->second;
      }
      if (shares) fields.push_back(Field::of_number("contents_as_item", *shares));
      name_repeats(fields);
      std::uint64_t offset = bytes ? bytes->offset : 0;
      if (fault) offset = items_.locations_offset + loc->entry;
      EntryRecord record{meta_.depth + 1, static_cast<std::uint32_t>(i + 1), offset, std::move(fields)};
      record.damaged = fault.has_value();
      out_.entry(record);
      if (lists_contents && !shares) list_item_contents(info, *bytes);
    }
  }

  static bool lists_contents_of(const ItemInfo& info) {
    return info.type == "Exif"_4cc ||
           (info.type == "mime"_4cc &&
            (info.content_type == "application/rdf+xml" || info.content_type == "application/xmp+xml"));
  }

  // An Exif or XMP item's contents, one level below its line.
  void list_item_contents(const ItemInfo& info, const ByteRun& bytes) {
    const std::size_t depth = meta_.depth + 2;
    if (bytes.bytes.size() > content_bytes_) {
      out_.entry(EntryRecord{depth, 1, bytes.offset,
                             {Field::of_text("problem", "more bytes than the item boxes pay for: not read")}});
      return;
    }
    content_bytes_ -= bytes.bytes.size();
    // The contents pay for their own lines from the walk's pool (each byte of
    // the file once), then from the item boxes' budget.
    const std::uint64_t own = std::min<std::uint64_t>(bytes.bytes.size(), contents_pool_);
    contents_pool_ -= own;
    std::uint64_t budget = add_saturating(own / CONTENTS_BYTES_PER_LINE, budget_);
    list_contents(info, bytes, depth, budget);
    budget_ = std::min(budget_, budget);
  }

  void list_contents(const ItemInfo& info, const ByteRun& bytes, std::size_t depth, std::uint64_t& budget) {
    if (info.type == "Exif"_4cc) {
      const auto start = exif_item_tiff_start(bytes.bytes);
      if (!start) {
        list_packet_lines<ExifLine>(std::vector<ExifLine>{ExifLine{0, {Field::of_text("problem", "TIFF header offset outside the item")}}},
                                    bytes.offset, depth, out_, &budget);
        return;
      }
      list_packet_lines<ExifLine>(read_exif(bytes.bytes.subspan(static_cast<std::size_t>(*start))),
                                  bytes.offset + *start, depth, out_, &budget);
    } else {
      list_packet_lines<XmpLine>(read_xmp(bytes.bytes), bytes.offset, depth, out_, &budget);
    }
  }

  static constexpr std::size_t FACT_TEXT_LIMIT = 128;

  const FileView& file_;
  const BoxRecord& meta_;
  Printer& out_;
  const NestedWalk& walk_;
  std::vector<FourCC> path_;
  MetaItems items_;
  RepeatedNames names_;
  // Lines the items' contents may still take: any number of items may point
  // at the same bytes, so the lines are paid for by the item boxes of this
  // meta, one per CONTENT_BYTES_PER_LINE of them.
  std::uint64_t budget_ = 0;
  // Bytes of item contents still to be decoded.
  std::uint64_t content_bytes_ = CONTENT_ALLOWANCE;
  std::uint64_t& contents_pool_;
};

}  // namespace

bool list_item_meta(const FileView& file, const BoxRecord& meta, std::uint64_t child_start,
                    std::uint64_t box_end, Printer& out, const NestedWalk& walk,
                    std::uint64_t& contents_pool) {
  bool holds_items = false;
  BoxCursor children(file, child_start, box_end);
  while (const auto child = children.next()) {
    holds_items |= names_items(item_box_of(child->header.type, "meta"_4cc));
  }
  if (!holds_items) return false;
  MetaListing listing(file, meta, out, walk, contents_pool);
  listing.gather(child_start, box_end);
  listing.list(child_start, box_end);
  return true;
}

}  // namespace boxwalk

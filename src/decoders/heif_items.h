// heif_items.h: the item boxes of a `meta` that holds items (image files:
// HEIF, AVIF): pitm, iinf/infe, iloc, iref, iprp (ipco, ipma), idat, grpl,
// and the listing of such a meta with one line per item that brings them
// together, the Exif and XMP of its items decoded below it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoders/registry.h"
#include "records/records.h"
#include "bytes/box.h"

namespace boxwalk {

// An `infe` payload (a full box), versions 0 to 3.
struct ItemInfo {
  std::uint8_t version = 0;
  std::uint32_t id = 0;
  std::uint16_t protection = 0;
  std::optional<FourCC> type;  // versions 2 and 3; none before
  std::string name;
  std::string content_type;  // `mime` items (and versions 0 and 1)
  std::string encoding;
  std::string uri_type;      // `uri ` items
  bool hidden = false;       // flag bit 0, versions 2 and 3
};
std::optional<ItemInfo> decode_infe(Bytes payload);

// One extent of an item: where it lies as the box states it.
struct Extent {
  std::optional<std::uint64_t> index;  // versions 1 and 2 with an index size
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One item of `iloc`.
struct ItemLocation {
  std::uint64_t entry = 0;  // offset of its entry, from the start of the payload
  std::uint32_t id = 0;
  std::uint8_t construction = 0;  // 0 file, 1 idat, 2 item
  std::uint16_t data_reference = 0;
  std::uint64_t base_offset = 0;
  std::vector<Extent> extents;
};

struct ItemLocations {
  std::uint8_t version = 0;
  std::uint8_t offset_size = 0, length_size = 0, base_offset_size = 0, index_size = 0;
  std::vector<ItemLocation> items;
};
// An `iloc` payload (a full box), versions 0 to 2, field sizes 0, 4 or 8.
// Nothing when it does not fit.
std::optional<ItemLocations> decode_iloc(Bytes payload);

// One reference box of `iref`: its type, from one item to others.
struct ItemReference {
  std::uint64_t offset = 0;  // of its box in the file
  std::uint64_t size = 0;
  std::size_t header_length = 8;
  FourCC type{};
  std::uint32_t from = 0;
  std::vector<std::uint32_t> to;
};
// An `iref` payload file[start, end) (a full box), versions 0 (16-bit IDs)
// and 1 (32-bit); offsets are file offsets.
std::optional<std::vector<ItemReference>> decode_iref(const FileView& file, std::uint64_t start,
                                                     std::uint64_t end);

// One entity group of `grpl`: its type, ID and entities.
struct EntityGroup {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::size_t header_length = 8;
  FourCC type{};
  std::uint32_t id = 0;
  std::vector<std::uint32_t> entities;
};
// A `grpl` payload file[start, end); offsets are file offsets.
std::optional<std::vector<EntityGroup>> decode_grpl(const FileView& file, std::uint64_t start,
                                                    std::uint64_t end);

// Mode::all: lists a `meta` whose children [child_start, box_end) hold items
// (a pitm, iinf or iloc among them), its item boxes decoded, every other child
// as the walker lists it (by `walk`, one level below the meta, which also
// reports a child that does not fit), then one line per item. False, with nothing told, when it holds no items.
// `contents_pool`: the bytes of the file still free to pay for the lines below
// items (one line per CONTENTS_BYTES_PER_LINE), taken from as contents are listed.
inline constexpr std::uint64_t CONTENTS_BYTES_PER_LINE = 16;
bool list_item_meta(const FileView& file, const BoxRecord& meta, std::uint64_t child_start,
                    std::uint64_t box_end, Printer& out, const NestedWalk& walk,
                    std::uint64_t& contents_pool);

}  // namespace boxwalk

// heif_properties.h: the item properties of an image file's `ipco` (sizes,
// colour, orientation, codec configurations, ...) and the associations of
// `ipma`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/records.h"
#include "walk/box.h"

namespace boxwalk {

// The fields of a property of `type` from its payload (after the box header),
// or nothing when no decoder knows the type or its bytes do not fit.
//   ispe: width height          pixi: channels bits
//   colr: colour_type, then nclx: primaries transfer matrix full_range;
//         prof/rICC: icc_size [description]
//   irot: angle (anticlockwise)  imir: axis    pasp: h_spacing v_spacing
//   clap: clean_width clean_height horiz_offset vert_offset (fractions)
//   auxC: urn [subtype]          lsel: layer   a1op: operating_point
//   a1lx: large_size layer_sizes clli: max_cll max_fall
//   mdcv: primaries white_point max_luminance min_luminance
//   hvcC, av1C, avcC: profile, level, tier, bit depths, chroma
std::optional<std::vector<Field>> decode_property(const FourCC& type, Bytes payload);

// The description of an ICC profile (its `desc` tag, v2 text or v4 `mluc`),
// or nothing.
std::optional<std::string> icc_description(Bytes profile);

// One association of `ipma`: a property index (1-based) and its essential flag.
struct Association {
  std::uint16_t property = 0;
  bool essential = false;
};

// An item's properties as `ipma` lists them.
struct ItemProperties {
  std::uint32_t item = 0;
  std::uint64_t offset = 0;  // of its entry, from the start of the payload
  std::vector<Association> associations;
};

// The entries of an `ipma` payload (a full box), versions 0 and 1, with flag
// bit 0 for 15-bit indexes. Nothing when an entry does not fit.
std::optional<std::vector<ItemProperties>> decode_ipma(Bytes payload);

}  // namespace boxwalk

// heif_properties.h: the item properties of an image file's `ipco` (sizes,
// colour, orientation, codec configurations, ...) and the associations of
// `ipma`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/codec_config.h"
#include "records/records.h"
#include "bytes/box.h"

namespace boxwalk {

// The fields of a property of `type` from its payload (after the box header),
// or nothing when no decoder knows the type or its bytes do not fit. The types
// only images have:
//   ispe: width height          pixi: channels bits
//   irot: angle (anticlockwise)  imir: axis
//   auxC: urn [subtype]          lsel: layer   a1op: operating_point
//   a1lx: large_size layer_sizes
// Any other type (hvcC, av1C, avcC, colr, pasp, clap, clli, mdcv, ...) is the
// box a sample entry holds, decoded as it is there (codec_config.h).
std::optional<std::vector<Field>> decode_property(const FourCC& type, Bytes payload);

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

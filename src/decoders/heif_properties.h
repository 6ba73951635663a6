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

// The types only images have, each from its payload (after the box header):
// its fields, or nothing when its bytes do not fit.
FieldList decode_image_size(Bytes payload);           // ispe: width height
FieldList decode_pixel_information(Bytes payload);    // pixi: channels bits
FieldList decode_rotation(Bytes payload);             // irot: angle (anticlockwise)
FieldList decode_mirror(Bytes payload);               // imir: axis
FieldList decode_auxiliary_type(Bytes payload);       // auxC: urn [subtype]
FieldList decode_layer_selector(Bytes payload);       // lsel: layer
FieldList decode_operating_point(Bytes payload);      // a1op: operating_point
FieldList decode_layered_image_sizes(Bytes payload);  // a1lx: large_size layer_sizes

// The fields of a property of `type` in an `ipco`, by the decoder its row in the
// type table names there, or nothing when none does or its bytes do not fit. A
// type a sample entry holds too (hvcC, av1C, avcC, colr, pasp, clap, clli,
// mdcv, ...) is decoded as it is there.
FieldList decode_property(const FourCC& type, Bytes payload);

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

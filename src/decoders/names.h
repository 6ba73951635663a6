// names.h: names for coded values people read: handler types, item-list media
// kinds, ratings and flags, and ISO 6709 locations.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// "video", "sound", "timecode", ... for a handler type, or nothing.
std::optional<std::string_view> handler_kind(std::string_view handler);

// The field that names the integer value of item `item` (stik: kind, rtng:
// rating, hdvd: definition; cpil, pgap, pcst: compilation, gapless, podcast as
// booleans), or nothing.
std::optional<Field> item_value_name(std::string_view item, std::int64_t value);

// An ISO 6709 point ("+37.7858-122.4064+012.5/", degrees, or with minutes and
// seconds as +DDMM.M / +DDMMSS.S) as latitude longitude [altitude] in signed
// decimal degrees and metres; nothing when the text is not one.
std::optional<std::vector<Field>> iso6709_fields(std::string_view text);

// True for an item or key whose text is an ISO 6709 location.
bool is_location_item(std::string_view item);

// Colour code points as a colr box (nclx, nclc) or a codec configuration
// (vpcC) carries them: "BT.709", "BT.2020, BT.2100", "sRGB or sYCC",
// "SMPTE ST 2084, ITU BT.2100 PQ", "BT.2100 HLG, ARIB STD-B67", "BT.601"; or
// nothing for a code with no meaning.
std::optional<std::string_view> colour_primaries_name(std::uint64_t code);
std::optional<std::string_view> transfer_characteristics_name(std::uint64_t code);
std::optional<std::string_view> matrix_coefficients_name(std::uint64_t code);

// Levels as people write them. AVC: level_idc 31 -> "3.1", 9 (or 11 with
// constraint_set3 in a Baseline, Main or Extended profile) -> "1b". HEVC:
// general_level_idc 90 -> "3", 93 -> "3.1". AV1: seq_level_idx 0 -> "2.0", 13
// -> "5.1". VP9: 10 -> "1", 41 -> "4.1". Nothing for a value with no level.
std::optional<std::string> avc_level_name(std::uint8_t level, std::uint8_t profile,
                                          std::uint8_t compatibility);
std::optional<std::string> hevc_level_name(std::uint64_t level);
std::optional<std::string> av1_level_name(std::uint64_t level);
std::optional<std::string> vp9_level_name(std::uint64_t level);

}  // namespace boxwalk

namespace boxwalk {

// What people call an item-list key ("\xA9nam" Title, "trkn" Track Number,
// "covr" Cover Art), or empty when it has no common name.
std::string_view item_label(const FourCC& type);

// What people call a box of a `udta`: a QuickTime text entry ("\xA9mak" Make,
// "\xA9xyz" GPS Coordinates) or a 3GPP asset box (titl Title, yrrc Year), or empty.
std::string_view user_data_label(const FourCC& type);

// What people call a metadata key ("com.apple.quicktime.make" Make), or empty.
std::string_view metadata_key_label(std::string_view key);

}  // namespace boxwalk

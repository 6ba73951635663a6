// user_text.h: the texts of a `udta`: QuickTime text entries (types that begin
// with 0xA9) and 3GPP asset boxes (titl, dscp, cprt, perf, auth, gnre, albm,
// yrrc, kywd, rtng, clsf, loci).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// The entries of a QuickTime text box's payload, one value each: `lang` and
// `text`. An entry is a 16-bit length, a 16-bit language code and the text;
// a length that overruns the payload is read again as counting its own 4
// bytes. Text under a Macintosh language code (below 0x400) is Mac Roman,
// except under code 0 when it is valid UTF-8; other text is UTF-8, or UTF-16
// after a FE FF mark. Trailing NULs are dropped. Nothing when an entry does not
// fit or a text is not what its language says (bytes after the last entry are
// allowed only when they are fewer than 4 and all zero).
std::optional<std::vector<DecodedValue>> decode_quicktime_text(const ByteRun& payload);

// The values of a 3GPP asset box's payload (a full box: version and flags
// first). Strings are UTF-8 up to a NUL, or UTF-16 (big-endian) after a
// FE FF mark up to a NUL unit, or to the end of the payload; a mark followed
// by a NUL byte and then a NUL or nothing is an empty string of 3 bytes.
// Languages are packed ISO 639-2 codes or 0x7FFF (no Macintosh codes).
//   titl dscp cprt perf auth gnre: lang text
//   albm: lang text [track]      yrrc: year
//   kywd: one value per keyword: lang keyword
//   rtng: entity criteria lang text      clsf: entity table lang text
//   loci: lang name role longitude latitude altitude (signed 16.16) body notes
// Nothing when the payload does not fit the layout.
std::optional<std::vector<DecodedValue>> decode_3gpp_asset(const FourCC& type,
                                                           const ByteRun& payload);

// A 3GPP string at bytes[pos...]: its text (UTF-8) and the position after it
// and its terminator. Nothing when it is not valid UTF-8 / UTF-16.
struct AssetString {
  std::string text;
  std::uint64_t end = 0;
};
std::optional<AssetString> read_asset_string(Bytes bytes, std::uint64_t pos);

}  // namespace boxwalk

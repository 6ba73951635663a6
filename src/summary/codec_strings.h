// codec_strings.h: the codec string a web player asks for (RFC 6381 form),
// from a sample entry's format and the payload of its codec configuration box.
#pragma once

#include <cstdint>
#include <string>

#include "bytes/box.h"

namespace boxwalk {

// "avc1.64001F" from an avcC payload; `format` is the sample entry's (avc1, avc3).
std::string avc_codec_string(const FourCC& format, Bytes avcc);
// "hvc1.1.6.L93.B0" from an hvcC payload: profile space and profile, the
// compatibility flags bit-reversed, tier and level, the constraint bytes with
// the zero bytes at their end left out.
std::string hevc_codec_string(const FourCC& format, Bytes hvcc);
// "av01.0.04M.08" from an av1C payload.
std::string av1_codec_string(Bytes av1c);
// "vp09.00.10.08" from a vpcC payload (a full box: version and flags first).
std::string vp9_codec_string(const FourCC& format, Bytes vpcc);
// "mp4a.40.2" from the object type of an esds and, for MPEG-4 audio, its
// audio object type (0: unknown, left out); "mp4v.20.1" for MPEG-4 visual with
// its profile and level.
std::string mpeg4_codec_string(const FourCC& format, std::uint64_t object_type,
                               std::uint64_t detail);
// The string of a format that needs no configuration: "opus", "ac-3", "ec-3",
// "flac", "alac", or the format itself with trailing spaces left out.
std::string plain_codec_string(const FourCC& format);

}  // namespace boxwalk

// id3.h: an `ID32` box, ID3v2 tags kept in a `meta`: its language and the
// tag's version on the box line, then one line per ID3v2 frame.
#pragma once

#include <optional>

#include "decoders/decoded_box.h"
#include "bytes/box.h"

namespace boxwalk {

// ID32 payload: lang tag_version frames=N, then each frame:
//   frame=ID, and by kind: text frames (T...) text; TXXX description text;
//   COMM and USLT lang description text; APIC mime picture_type description
//   picture_size; any other frame size. A frame the tag cuts short ends the
//   list with problem. Nothing when the box holds no ID3v2 tag header.
std::optional<DecodedBox> decode_id3_box(Bytes payload);

}  // namespace boxwalk

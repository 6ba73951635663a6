// protection.h: the boxes of protected (encrypted) tracks: the original format
// (frma), the scheme (schm), track encryption defaults (tenc), protection
// system data (pssh) and the per-sample encryption boxes (senc, saiz, saio).
#pragma once

#include <optional>
#include <string_view>

#include "bytes/box.h"
#include "decoders/decoded_box.h"

namespace boxwalk {

// The name of a DRM system by its 16-byte system ID, or nothing.
std::optional<std::string_view> drm_system_name(Bytes system_id);

// Each returns nothing when the payload does not fit:
//   frma: data_format (the format before protection)
//   schm: scheme version [uri]
//   tenc: protected iv_size kid [crypt_blocks skip_blocks] [constant_iv]
//   pssh: [version] system [system_name] key_ids data_size, each key ID as
//         an entry [i] kid
//   senc: samples [subsamples]
//   saiz: [aux_type aux_parameter] default_size samples
//   saio: [aux_type aux_parameter] entries [first_offset]
std::optional<DecodedBox> decode_frma(Bytes payload);
std::optional<DecodedBox> decode_schm(Bytes payload);
std::optional<DecodedBox> decode_tenc(Bytes payload);
std::optional<DecodedBox> decode_pssh(Bytes payload);
std::optional<DecodedBox> decode_senc(Bytes payload);
std::optional<DecodedBox> decode_saiz(Bytes payload);
std::optional<DecodedBox> decode_saio(Bytes payload);


}  // namespace boxwalk

// fragments.h: the boxes of fragmented files and streams: movie extends
// (mehd, trex), fragments (mfhd, tfhd, tfdt, trun), segment indexes (sidx),
// random access (tfra, mfro), events (emsg) and producer times (prft).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bytes/box.h"
#include "decoders/decoded_box.h"

namespace boxwalk {

// Sample flags as the listing shows them: "0x" and eight hex digits.
std::string sample_flags_text(std::uint32_t flags);

// Each returns nothing when the payload does not fit its version and flags.
//   mehd: fragment_duration
//   trex: track sample_description duration size flags
//   mfhd: sequence
//   tfhd: track, [base_data_offset] [sample_description] [duration] [size]
//         [flags] [duration_is_empty] [base_is_moof]
//   tfdt: base_decode_time
//   trun: samples [data_offset] [first_sample_flags] [duration] [size]
//         (totals, when the table holds them)
//   mfro: size
//   prft: track ntp_time media_time
//   emsg: [version] scheme event_value timescale time|time_delta duration id
//         message (text) or message_hex (at most 64 bytes shown) message_size
//   sidx: reference_id timescale earliest_time first_offset references=N, each
//         [i] type=media|index size duration sap [sap_type sap_delta]
//   tfra: track entries=N, each [i] time moof_offset traf trun sample
// mehd's fragment_duration, tfdt's base_decode_time and a trun's total
// duration, and the default durations of trex and tfhd, are also given in
// seconds (fragment_duration_seconds, base_decode_time_seconds,
// duration_seconds) when the timescale they count in is known (not 0): the
// movie's for mehd, the track's media timescale for the others (for trex and
// tfhd, of the track they name).
std::optional<DecodedBox> decode_mehd(Bytes payload, std::uint32_t movie_timescale = 0);
std::optional<DecodedBox> decode_trex(Bytes payload, std::uint32_t media_timescale = 0);
std::optional<DecodedBox> decode_mfhd(Bytes payload);
std::optional<DecodedBox> decode_tfhd(Bytes payload, std::uint32_t media_timescale = 0);
std::optional<DecodedBox> decode_tfdt(Bytes payload, std::uint32_t media_timescale = 0);
std::optional<DecodedBox> decode_trun(Bytes payload, std::uint32_t media_timescale = 0);
std::optional<DecodedBox> decode_mfro(Bytes payload);
std::optional<DecodedBox> decode_prft(Bytes payload);
std::optional<DecodedBox> decode_emsg(Bytes payload);
std::optional<DecodedBox> decode_sidx(Bytes payload);
std::optional<DecodedBox> decode_tfra(Bytes payload);

}  // namespace boxwalk

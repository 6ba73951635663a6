// sample_table.h: the boxes that index samples and describe media (stts, stsc,
// stsz, stz2, stco, co64, stss, ctts, sgpd, sbgp, sdtp, and where the entries
// of stsd lie). They hold no metadata, so the listing shows how many entries
// each holds rather than their bytes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "walk/box.h"
#include "print/records.h"

namespace boxwalk {

// The fields of the payload of a box of `type`: `entries` (the count it
// declares, when its entries fit the payload) or `samples` (stsz, stz2, sdtp),
// `grouping` for sgpd and sbgp. Nothing when the
// payload is too short or its entries do not fit.
std::optional<std::vector<Field>> decode_sample_table(const FourCC& type, Bytes payload);
// The same from the payload's first bytes (`head`, 20 are enough) and its
// whole `length`: the entries are not read.
std::optional<std::vector<Field>> decode_sample_table(const FourCC& type, Bytes head,
                                                      std::uint64_t length);

// The sample entries of an `stsd` payload: the offset of each (from the
// payload start) and its type. Nothing when the count of entries does not fit.
struct SampleEntry {
  std::uint64_t offset = 0;
  FourCC format{};
};
std::optional<std::vector<SampleEntry>> sample_entries(Bytes payload);

}  // namespace boxwalk

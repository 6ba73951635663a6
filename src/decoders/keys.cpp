// keys.cpp: the entries of a `keys` box.
#include "decoders/keys.h"

#include "decoders/names.h"

#include "text/preview.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

std::vector<std::uint64_t> key_entries(
    const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
    std::optional<std::pair<std::uint64_t, std::uint64_t>>* malformed) {
  std::vector<std::uint64_t> entries;
  if (payload_start > box_end || !file.holds(payload_start, box_end - payload_start)) {
    return entries;
  }
  const Bytes payload = file.bytes(payload_start, box_end - payload_start);
  ByteReader r(payload);
  r.skip(4);  // version and flags
  const std::uint32_t count = r.u32();  // none when it does not fit
  for (std::uint32_t i = 0; i < count && r.has(8); ++i) {
    const std::uint64_t off = r.position();
    const std::uint32_t size = r.u32();
    r.seek(off);
    r.skip(size);
    if (size < 8 || r.ran_out()) {
      if (malformed != nullptr) *malformed = std::pair<std::uint64_t, std::uint64_t>(off, size);
      break;
    }
    entries.push_back(payload_start + off);
  }
  return entries;
}

Bytes key_name(const FileView& file, std::uint64_t entry) {
  const std::uint64_t size = file.u32(entry).value_or(8);
  return file.bytes(entry + 8, size - 8);
}

std::size_t key_label_length(Bytes name) {
  // Cut like a preview, since one key may name any number of items and each
  // line repeats it; the cut backs off to the start of a character it would
  // split, which would otherwise show as a U+FFFD that is not in the file.
  std::size_t shown = std::min(name.size(), PREVIEW_LIMIT);
  for (int back = 0; back < 3 && shown > 0 && shown < name.size() &&
                     (name[shown] & 0xC0) == 0x80;
       ++back) {
    --shown;
  }
  return shown;
}

void list_keys(const FileView& file, std::uint64_t payload_start, std::uint64_t box_end,
               std::size_t depth, Printer& out, std::span<const FourCC> path) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> malformed;
  const std::vector<std::uint64_t> entries = key_entries(file, payload_start, box_end, &malformed);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t entry = entries[i];
    // key_entries saw each entry's size and namespace lie in the box.
    ByteReader head(file.bytes(entry, 8));
    const std::uint32_t size = head.u32();
    const FourCC name_space = head.fourcc();
    const Bytes name = key_name(file, entry);
    out.key(KeyRecord{depth + 1, static_cast<std::uint32_t>(i + 1), entry, size, name_space, ByteRun{entry + 8, name},
                      metadata_key_label(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))});
  }
  if (malformed) {
    ReportRecord report;
    report.kind = ReportRecord::Kind::malformed_keys_entry;
    report.depth = depth + 1;
    report.offset = malformed->first;
    report.file_offset = payload_start + malformed->first;
    report.size = malformed->second;
    report.path = path;
    out.report(report);
  }
}

}  // namespace boxwalk

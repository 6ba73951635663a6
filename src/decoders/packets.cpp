// packets.cpp: XMP and Exif boxes outside items.
#include "decoders/packets.h"

#include <algorithm>

#include "decoders/exif.h"
#include "decoders/file_type.h"
#include "decoders/xmp.h"
#include "walk/box_types.h"

namespace boxwalk {

bool list_packet_box(const FileView& file, const BoxRecord& box, Printer& out) {
  const std::uint64_t start = box.offset + box.header_length;
  const std::uint64_t length = box.size - box.header_length;
  const bool uuid = box.type == "uuid"_4cc;
  if (!(uuid || box.type == "XMP_"_4cc || box.type == "Exif"_4cc)) return false;
  if (!file.holds(start, length)) return false;
  // A uuid is read whole only when its first 16 bytes say it holds XMP.
  if (uuid && (length < 16 || !std::equal(XMP_UUID, XMP_UUID + 16, file.bytes(start, 16).begin()))) return false;
  const Bytes payload = file.bytes(start, length);
  const std::size_t skip = uuid ? 16 : 0;
  std::vector<Field> fields;
  if (uuid) fields = *decode_uuid(payload, start, length);
  if (box.type == "XMP_"_4cc) fields = xmp_packet_fields(start, length);
  if (box.type == "Exif"_4cc) {
    // Written with or without the "Exif\0\0" of a JPEG segment before the TIFF header.
    const bool marked = payload.size() >= 6 && std::equal(payload.begin(), payload.begin() + 6, "Exif\0\0");
    const std::size_t tiff = marked ? 6 : 0;
    fields = {Field::of_word("packet", "Exif"), Field::of_number("packet_offset", start + tiff),
              Field::of_number("packet_length", length - tiff)};
    out.decoded(box, std::vector<DecodedValue>{DecodedValue{std::nullopt, start, length, payload, fields}});
    list_packet_lines<ExifLine>(read_exif(payload.subspan(tiff)), start + tiff, box.depth + 1, out);
    return true;
  }
  out.decoded(box, std::vector<DecodedValue>{DecodedValue{std::nullopt, start, length, payload, fields}});
  list_packet_lines<XmpLine>(read_xmp(payload.subspan(skip)), start + skip, box.depth + 1, out);
  return true;
}

}  // namespace boxwalk

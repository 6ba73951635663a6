// packets.cpp: XMP and Exif boxes outside items.
#include "packets.h"

#include <algorithm>

#include "decoders/exif.h"
#include "decoders/xmp.h"
#include "dump.h"
#include "file_type.h"

namespace boxwalk {

bool list_packet_box(const FileView& file, const BoxRecord& box, bool in_user_data, Printer& out) {
  const std::string type = type_text(box.type);
  const std::uint64_t start = box.offset + box.header_length;
  const std::uint64_t length = box.size - box.header_length;
  const bool uuid = type == "uuid";
  if (!(uuid || (in_user_data && (type == "XMP_" || type == "Exif")))) return false;
  if (!file.holds(start, length)) return false;
  const Bytes payload = file.bytes(start, length);
  if (uuid && (payload.size() < 16 || !std::equal(payload.begin(), payload.begin() + 16, XMP_UUID))) {
    return false;
  }
  const std::uint64_t skip = uuid ? 16 : 0;
  std::vector<Field> fields;
  if (uuid) fields = *decode_uuid(payload, start, length);
  if (type == "XMP_") fields = xmp_packet_fields(start, length);
  if (type == "Exif") {
    // Written with or without the "Exif\0\0" of a JPEG segment before the TIFF header.
    const bool marked = payload.size() >= 6 && std::equal(payload.begin(), payload.begin() + 6, "Exif\0\0");
    const std::uint64_t tiff = marked ? 6 : 0;
    fields = {Field::of_word("packet", "Exif"), Field::of_number("packet_offset", start + tiff),
              Field::of_number("packet_length", length - tiff)};
    out.decoded(box, std::vector<DecodedValue>{DecodedValue{std::nullopt, start, length, payload, fields}});
    const auto lines = read_exif(payload.subspan(tiff));
    list_packet_lines<ExifLine>(lines, start + tiff, box.depth + 1, out);
    return true;
  }
  out.decoded(box, std::vector<DecodedValue>{DecodedValue{std::nullopt, start, length, payload, fields}});
  const auto lines = read_xmp(payload.subspan(skip));
  list_packet_lines<XmpLine>(lines, start + skip, box.depth + 1, out);
  return true;
}

}  // namespace boxwalk

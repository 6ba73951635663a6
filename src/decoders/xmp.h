// xmp.h: an XMP packet read as XML, bounded: no DTD, no entities beyond the
// five predefined ones and numeric references, nesting at most XML_MAX_DEPTH
// deep. What it yields: the namespaces declared, and the properties of each
// rdf:Description (attributes, simple elements, the items of rdf:Alt, rdf:Bag
// and rdf:Seq with their xml:lang, the fields of structures).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"
#include "decoders/packets.h"

namespace boxwalk {

inline constexpr std::size_t XML_MAX_DEPTH = 32;
// Property names (a structure's path of names) are cut to this many bytes.
inline constexpr std::size_t XMP_NAME_LIMIT = 200;
// Values, namespaces and languages are cut to this many bytes (and say so).
inline constexpr std::size_t XMP_TEXT_LIMIT = 256;

// One line of a packet, in document order: a namespace declaration
// (prefix, namespace), a property (property, [list, item,] [lang,] text), or the
// problem that stopped the reading. `offset` is from the start of the packet.
using XmpLine = PacketLine;

// The lines of the packet `bytes`. When it is not well-formed, only the
// problem line, at the offset where reading stopped. They are read when asked
// for: `each` tells `tell` each line in document order as soon as it is read,
// until `tell` returns false, holding no more than the open elements (at most
// XML_MAX_DEPTH) and their start tags; `all` holds every line at once.
struct XmpLines {
  Bytes packet;
  void each(const std::function<bool(XmpLine&)>& tell) const;
  std::vector<XmpLine> all() const;
};
XmpLines read_xmp(Bytes bytes);

}  // namespace boxwalk

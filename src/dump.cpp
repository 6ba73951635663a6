// dump.cpp: the walker over the boxes inside `udta` and its two decoders.
#include "dump.h"

#include <algorithm>
#include <vector>

#include "render.h"
#include "text.h"

namespace boxwalk {

void write_line(std::ostream& out, std::string_view line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

std::string indent(std::size_t depth) { return std::string(2 * depth, ' '); }

bool is_container(std::string_view type) {
  return std::find(CONTAINER_TYPES.begin(), CONTAINER_TYPES.end(), type) !=
         CONTAINER_TYPES.end();
}

namespace {

// "{indent}{type} ({size_text})\n"
std::string container_line(std::string_view ind, std::string_view type,
                           std::string_view size_text) {
  std::string line(ind);
  line.append(type).append(" (").append(size_text).append(")\n");
  return line;
}

// "{indent}[malformed @ {pos}, size={size}]\n"
std::string malformed_line(std::string_view ind, std::uint64_t pos, std::uint64_t size) {
  std::string line(ind);
  line.append("[malformed @ ").append(std::to_string(pos));
  line.append(", size=").append(std::to_string(size)).append("]\n");
  return line;
}

// True for a `meta` payload laid out QuickTime-style, with no version and flags:
// its first child, `hdlr`, right at its start. In a full meta, bytes 4 to 7 are
// the first child's size, and "hdlr" read as a size is 1.7 GB.
bool is_plain_meta(Bytes payload) {
  static constexpr std::uint8_t HDLR[] = {'h', 'd', 'l', 'r'};
  return payload.size() >= 8 && std::equal(HDLR, HDLR + 4, payload.begin() + 4);
}

// The header of the box at `pos` when the whole box lies inside [pos, end), else
// nothing. `end` <= file size. A size field of 1 without room for its 64-bit
// size inside the range is refused before the wide field is read.
std::optional<BoxHeader> header_within(Bytes file, std::uint64_t pos, std::uint64_t end) {
  if (!fits(end, pos, 8)) return std::nullopt;
  if (read_u32_be(file, pos) == 1u && !fits(end, pos, 16)) return std::nullopt;
  const auto header = read_box_header(file, pos);
  if (!header || header->size < header->header_length) return std::nullopt;
  if (add_saturating(pos, header->size) > end) return std::nullopt;
  return header;
}

// Where the children of a container of `type` with the payload
// file[payload_start, box_end) start: a full meta's 4 bytes of version and
// flags are passed over.
std::uint64_t children_start(Bytes file, std::string_view type, std::uint64_t payload_start,
                             std::uint64_t box_end) {
  const bool skips_vfh =
      type == "meta" && !is_plain_meta(bytes_at(file, payload_start, box_end - payload_start));
  return add_saturating(payload_start, skips_vfh ? 4 : 0);
}

// The entries of the first `keys` box among the children in [start, end), up
// to the first box that does not fit, as the walker would reach them.
std::vector<std::uint64_t> keys_among(Bytes file, std::uint64_t start, std::uint64_t end) {
  std::uint64_t pos = start;
  while (const auto header = header_within(file, pos, end)) {
    if (box_type_bytes(file, pos) == "keys") {
      return key_entries(file, pos + header->header_length, pos + header->size);
    }
    pos += header->size;
  }
  return {};
}

void walk(Bytes file, std::uint64_t start, std::uint64_t end, std::size_t depth,
          std::ostream& out, Mode mode, std::span<const std::uint64_t> keys);

// Opens a container's children one level deeper, or says that nesting is too deep.
void dump_container(Bytes file, std::string_view type, std::uint64_t payload_start,
                    std::uint64_t box_end, std::size_t depth, std::ostream& out, Mode mode) {
  if (depth + 1 > MAX_DEPTH) {
    // Bounds the stack and the output: nested 8-byte boxes would otherwise make
    // the indentation, and so the listing, grow with the square of the file size.
    write_line(out, indent(depth + 1) + "[nesting too deep @ " +
                        std::to_string(children_start(file, type, payload_start, box_end)) +
                        "]\n");
    return;
  }
  dump_contents(file, type, payload_start, box_end, depth + 1, out, mode);
}

void walk(Bytes file, std::uint64_t start, std::uint64_t end, std::size_t depth,
          std::ostream& out, Mode mode, std::span<const std::uint64_t> keys) {
  end = std::min<std::uint64_t>(end, file.size());
  const std::string ind = indent(depth);
  std::uint64_t pos = start;
  while (fits(end, pos, 8)) {
    const auto header = read_box_header(file, pos);
    if (!header) {
      // Size field 1 with its 64-bit size past the end of the file.
      write_line(out, malformed_line(ind, pos, 1));
      return;
    }
    const std::uint64_t box_end = add_saturating(pos, header->size);
    if (header->size < header->header_length || box_end > end) {
      write_line(out, malformed_line(ind, pos, header->size));
      return;
    }
    const std::string type = box_type_bytes(file, pos).value_or("????");
    const std::uint64_t payload_start = pos + header->header_length;
    const bool skips_vfh = children_start(file, type, payload_start, box_end) != payload_start;
    const std::string size_text =
        "size=" + std::to_string(header->size) + (skips_vfh ? " (skip 4 byte vfh)" : "");

    if (type == "ilst") {
      write_line(out, container_line(ind, type, size_text));
      dump_item_list(file, payload_start, box_end, depth, out, keys);
    } else if (type == "Xtra") {
      write_line(out, container_line(ind, type, size_text));
      dump_xtra(file, payload_start, box_end - payload_start, depth, out);
    } else if (mode == Mode::all && type == "keys") {
      write_line(out, container_line(ind, type, size_text));
      dump_keys(file, payload_start, box_end, depth, out);
    } else if (is_container(type)) {
      write_line(out, container_line(ind, type, size_text));
      dump_container(file, type, payload_start, box_end, depth, out, mode);
    } else {
      // "{indent}{type} ({size_text}) {preview}\n"
      std::string line = ind;
      line.append(type).append(" (").append(size_text).append(") ");
      line.append(preview_payload(bytes_at(file, payload_start, box_end - payload_start)));
      line.push_back('\n');
      write_line(out, line);
    }
    pos = box_end;
  }
}

}  // namespace

void dump_children(Bytes file, std::uint64_t start, std::uint64_t end, std::size_t depth,
                   std::ostream& out, Mode mode) {
  walk(file, start, end, depth, out, mode, {});
}

void dump_contents(Bytes file, std::string_view type, std::uint64_t payload_start,
                   std::uint64_t box_end, std::size_t depth, std::ostream& out, Mode mode) {
  box_end = std::min<std::uint64_t>(box_end, file.size());
  if (payload_start > box_end) return;  // a box smaller than its own header
  const std::uint64_t child_start = children_start(file, type, payload_start, box_end);
  // The item lists of a meta are named by the keys beside them, before or after.
  const std::vector<std::uint64_t> keys = mode == Mode::all && type == "meta"
                                              ? keys_among(file, child_start, box_end)
                                              : std::vector<std::uint64_t>();
  walk(file, child_start, box_end, depth, out, mode, keys);
}

// ---- item lists -------------------------------------------------------------

namespace {

// The payload of the box at `pos`, whose header has passed header_within.
Bytes payload_of(Bytes file, std::uint64_t pos, const BoxHeader& header) {
  return bytes_at(file, pos + header.header_length, header.size - header.header_length);
}

// mean/name text: version and flags skipped, lossy UTF-8, trailing NULs removed.
std::string freeform_text(Bytes payload) {
  std::string text = decode_utf8_lossy(payload.subspan(4));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// "type={indicator} {preview}" of the first `data` child with a value, or "(no data)".
std::string ordinary_value(Bytes file, std::uint64_t item_pos, const BoxHeader& item) {
  const std::uint64_t item_end = item_pos + item.size;
  std::uint64_t c = item_pos + item.header_length;
  while (const auto child = header_within(file, c, item_end)) {
    const Bytes payload = payload_of(file, c, *child);
    if (box_type_bytes(file, c) == "data" && payload.size() >= 9) {
      return "type=" + std::to_string(read_u32_be(payload, 0).value_or(0)) + " " +
             preview_payload(payload.subspan(8));
    }
    c += child->size;
  }
  return "(no data)";
}

// "---- (size={}) mean=\"{}\" name=\"{}\" data={}": the last qualifying child of each kind wins.
std::string freeform_line(Bytes file, std::uint64_t item_pos, const BoxHeader& item) {
  std::string mean, name, data;
  const std::uint64_t item_end = item_pos + item.size;
  std::uint64_t c = item_pos + item.header_length;
  while (const auto child = header_within(file, c, item_end)) {
    const Bytes payload = payload_of(file, c, *child);
    const std::string type = box_type_bytes(file, c).value_or("????");
    if (type == "mean" && payload.size() >= 5) mean = freeform_text(payload);
    else if (type == "name" && payload.size() >= 5) name = freeform_text(payload);
    else if (type == "data" && payload.size() >= 9) data = preview_payload(payload.subspan(8));
    c += child->size;
  }
  return "---- (size=" + std::to_string(item.size) + ") mean=\"" + mean + "\" name=\"" + name +
         "\" data=" + data;
}

// The name bytes of the `keys` entry at `entry` (one that key_entries found whole).
Bytes key_name(Bytes file, std::uint64_t entry) {
  const std::uint64_t size = read_u32_be(file, entry).value_or(8);
  return bytes_at(file, entry + 8, size - 8);
}

// The name of the `keys` entry at `entry`, quoted, as lossy UTF-8: at most its
// first PREVIEW_LIMIT bytes, then "..." when it is longer. Cut like a preview,
// since one key may name any number of items and each line repeats it; the cut
// backs off to the start of a character it would split, which would otherwise
// show as a U+FFFD that is not in the file.
std::string key_label(Bytes file, std::uint64_t entry) {
  const Bytes name = key_name(file, entry);
  std::size_t shown = std::min(name.size(), PREVIEW_LIMIT);
  for (int back = 0; back < 3 && shown > 0 && shown < name.size() &&
                     (name[shown] & 0xC0) == 0x80;
       ++back) {
    --shown;
  }
  return "\"" + decode_utf8_lossy(name.first(shown)) + "\"" +
         (name.size() > PREVIEW_LIMIT ? "..." : "");
}

}  // namespace

void dump_item_list(Bytes file, std::uint64_t payload_start, std::uint64_t box_end,
                    std::size_t depth, std::ostream& out, std::span<const std::uint64_t> keys) {
  box_end = std::min<std::uint64_t>(box_end, file.size());
  const std::string ind = indent(depth + 1);
  std::uint64_t pos = payload_start;
  while (const auto item = header_within(file, pos, box_end)) {
    const std::string type = box_type_bytes(file, pos).value_or("????");
    if (type == "----") {
      write_line(out, ind + freeform_line(file, pos, *item) + "\n");
    } else {
      // The type bytes of an item beside a `keys` box are a 1-based key index.
      const std::uint32_t index = read_u32_be(file, pos + 4).value_or(0);
      const std::string label =
          index >= 1 && index <= keys.size() ? key_label(file, keys[index - 1]) : type;
      write_line(out, ind + label + " (size=" + std::to_string(item->size) + ") " +
                          ordinary_value(file, pos, *item) + "\n");
    }
    pos += item->size;
  }
}

// ---- keys -------------------------------------------------------------------

std::vector<std::uint64_t> key_entries(
    Bytes file, std::uint64_t payload_start, std::uint64_t box_end,
    std::optional<std::pair<std::uint64_t, std::uint64_t>>* malformed) {
  std::vector<std::uint64_t> entries;
  if (payload_start > box_end || box_end > file.size()) return entries;
  const Bytes payload = bytes_at(file, payload_start, box_end - payload_start);
  const std::uint32_t count = read_u32_be(payload, 4).value_or(0);
  std::uint64_t off = 8;
  for (std::uint32_t i = 0; i < count && fits(payload.size(), off, 8); ++i) {
    const std::uint32_t size = *read_u32_be(payload, off);
    if (size < 8 || !fits(payload.size(), off, size)) {
      if (malformed != nullptr) *malformed = std::pair<std::uint64_t, std::uint64_t>(off, size);
      break;
    }
    entries.push_back(payload_start + off);
    off += size;
  }
  return entries;
}

void dump_keys(Bytes file, std::uint64_t payload_start, std::uint64_t box_end, std::size_t depth,
               std::ostream& out) {
  const std::string ind = indent(depth + 1);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> malformed;
  const std::vector<std::uint64_t> entries = key_entries(file, payload_start, box_end, &malformed);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // "{indent}[{index}] {namespace} \"{name}\"\n"
    write_line(out, ind + "[" + std::to_string(i + 1) + "] " +
                        box_type_bytes(file, entries[i]).value_or("????") + " \"" +
                        decode_utf8_lossy(key_name(file, entries[i])) + "\"\n");
  }
  if (malformed) {
    write_line(out, ind + "[malformed keys entry @ " + std::to_string(malformed->first) +
                        ", size=" + std::to_string(malformed->second) + "]\n");
  }
}

// ---- Xtra tag blocks --------------------------------------------------------

namespace {

// Entry layout, offsets from the entry start (big-endian):
//   size:u32 name_length:u32 name[L] count:u32 value_size:u32 value_type:u16 data[S-6]
constexpr std::uint64_t ENTRY_MIN = 12;

// The value text of the entry at `off`, empty when its first value record is absent.
std::string first_value_text(Bytes payload, std::uint64_t off, std::uint64_t entry_size,
                             std::uint64_t name_length, std::uint32_t count) {
  if (count == 0 || entry_size < name_length + 18) return "";
  const std::uint64_t value_size = read_u32_be(payload, off + 12 + name_length).value_or(0);
  if (value_size < 6 || name_length + 12 + value_size > entry_size) return "";
  const std::uint64_t type_at = off + 16 + name_length;
  const auto type =
      static_cast<std::uint16_t>(byte_at(payload, type_at) << 8 | byte_at(payload, type_at + 1));
  return render_xtra_value(type, bytes_at(payload, type_at + 2, value_size - 6));
}

}  // namespace

void dump_xtra(Bytes file, std::uint64_t payload_start, std::uint64_t length, std::size_t depth,
               std::ostream& out) {
  if (!fits(file.size(), payload_start, length)) return;
  const Bytes payload = bytes_at(file, payload_start, length);
  const std::string ind = indent(depth + 1);
  // Each check below keeps the reads after it inside the entry, and so the payload.
  for (std::uint64_t off = 0; fits(length, off, 8);) {
    const std::uint64_t entry_size = *read_u32_be(payload, off);
    if (entry_size < ENTRY_MIN || !fits(length, off, entry_size)) {
      write_line(out, ind + "[malformed Xtra entry @ " + std::to_string(off) +
                          ", size=" + std::to_string(entry_size) + "]\n");
      return;
    }
    const std::uint64_t name_length = *read_u32_be(payload, off + 4);
    if (name_length > entry_size - 12) {
      write_line(out, ind + "[malformed Xtra tag @ " + std::to_string(off) + "]\n");
      return;
    }
    const std::string name = decode_utf8_lossy(bytes_at(payload, off + 8, name_length));
    const std::uint32_t count = *read_u32_be(payload, off + 8 + name_length);
    // "{indent}\"{name}\" count={count} {value}\n"
    write_line(out, ind + "\"" + name + "\" count=" + std::to_string(count) + " " +
                        first_value_text(payload, off, entry_size, name_length, count) + "\n");
    off += entry_size;
  }
}

std::string render_xtra_value(std::uint16_t type, Bytes data) {
  std::string text;
  if (type == 8) {
    std::vector<std::uint16_t> units(data.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    // One terminating NUL unit is optional and dropped; any other NUL is text.
    if (!units.empty() && units.back() == 0) units.pop_back();
    return "Unicode \"" + decode_utf16(units) + "\"";
  }
  if (type == 19) {
    if (data.size() != 8) return "int64u? wrong len " + std::to_string(data.size());
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = value << 8 | data[i];
    return "int64u " + std::to_string(value);
  }
  if (type == 21) {
    text = "date hex=";
    append_hex(text, data, "");
    return text;
  }
  text = "type=" + std::to_string(type) + " hex=";
  append_hex(text, data.first(std::min<std::size_t>(data.size(), 32)), "");
  return text;
}

}  // namespace boxwalk

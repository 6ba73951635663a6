// xmp.cpp: XMP packets read as XML, then as RDF.
#include "decoders/xmp.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "print/text.h"

namespace boxwalk {

namespace {

constexpr std::string_view RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

struct Attribute {
  std::string name;
  std::string value;
  std::uint64_t offset = 0;
};

struct Node {
  std::string name;
  std::vector<Attribute> attributes;
  std::vector<std::size_t> children;
  std::string text;
  std::uint64_t offset = 0;
  std::optional<std::size_t> parent;
};

// Why reading stopped, and where.
struct Stop {
  std::uint64_t offset;
  std::string why;
};

// `text` cut to `limit` bytes (not inside a character), and whether it was.
std::pair<std::string, bool> cut_text(std::string text, std::size_t limit) {
  if (text.size() <= limit) return {std::move(text), false};
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return {std::move(text), true};
}

bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_byte(std::uint8_t c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

class Parser {
 public:
  explicit Parser(Bytes bytes) : b_(bytes) {}

  // The element tree, or why it is not well-formed.
  std::optional<Stop> parse() {
    while (pos_ < b_.size()) {
      if (auto stop = step()) return stop;
    }
    if (!stack_.empty()) return Stop{pos_, "unclosed element <" + nodes_[stack_.back()].name + ">"};
    if (!root_closed_) return Stop{pos_, "no root element"};
    return std::nullopt;
  }
  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  bool at(std::string_view s) const {
    return fits(b_.size(), pos_, s.size()) &&
           std::equal(s.begin(), s.end(), b_.begin() + static_cast<std::ptrdiff_t>(pos_));
  }
  // Moves past the next `s`; false when there is none.
  bool skip_past(std::string_view s) {
    const auto found = std::search(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.end(),
                                   s.begin(), s.end());
    if (found == b_.end()) {
      pos_ = b_.size();
      return false;
    }
    pos_ = static_cast<std::uint64_t>(found - b_.begin()) + s.size();
    return true;
  }
  void skip_spaces() {
    while (pos_ < b_.size() && is_space(byte_at(b_, pos_))) ++pos_;
  }
  std::string name() {
    const std::uint64_t start = pos_;
    while (pos_ < b_.size() && is_name_byte(byte_at(b_, pos_), pos_ == start)) ++pos_;
    return decode_utf8_lossy(bytes_at(b_, start, pos_ - start));
  }

  // Text up to `end` (exclusive) with its references replaced, or a stop.
  std::optional<Stop> unescape(std::uint64_t from, std::uint64_t end, std::string& out) {
    std::uint64_t run = from;
    for (std::uint64_t i = from; i < end; ++i) {
      if (byte_at(b_, i) != '&') continue;
      out += decode_utf8_lossy(bytes_at(b_, run, i - run));
      std::uint64_t semi = i + 1;
      while (semi < end && semi - i <= 12 && byte_at(b_, semi) != ';') ++semi;
      if (semi >= end || byte_at(b_, semi) != ';') return Stop{i, "unterminated reference"};
      const std::string ref(b_.begin() + static_cast<std::ptrdiff_t>(i + 1),
                            b_.begin() + static_cast<std::ptrdiff_t>(semi));
      if (ref == "lt") out += '<';
      else if (ref == "gt") out += '>';
      else if (ref == "amp") out += '&';
      else if (ref == "quot") out += '"';
      else if (ref == "apos") out += '\'';
      else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string digits = ref.substr(hex ? 2 : 1);
        std::uint32_t cp = 0;
        bool ok = !digits.empty();
        for (const char c : digits) {
          int d = -1;
          if (c >= '0' && c <= '9') d = c - '0';
          else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
          else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
          if (d < 0 || cp > 0x10FFFF) { ok = false; break; }
          cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0x10FFFF &&
                             !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF);
        if (!ok || !allowed) return Stop{i, "bad character reference &" + ref + ";"};
        append_utf8(out, cp);
      } else {
        return Stop{i, "unknown entity &" + ref + ";"};
      }
      i = semi;
      run = semi + 1;
    }
    out += decode_utf8_lossy(bytes_at(b_, run, end - run));
    return std::nullopt;
  }

  std::optional<Stop> step() {
    const std::uint64_t start = pos_;
    if (at("<?")) {
      if (!skip_past("?>")) return Stop{start, "unclosed processing instruction"};
      return std::nullopt;
    }
    if (at("<!--")) {
      if (!skip_past("-->")) return Stop{start, "unclosed comment"};
      return std::nullopt;
    }
    if (at("<![CDATA[")) {
      pos_ += 9;
      const std::uint64_t from = pos_;
      if (!skip_past("]]>")) return Stop{start, "unclosed CDATA section"};
      if (stack_.empty()) return Stop{start, "text outside the root element"};
      nodes_[stack_.back()].text += decode_utf8_lossy(bytes_at(b_, from, pos_ - 3 - from));
      return std::nullopt;
    }
    if (at("<!")) return Stop{start, "a DTD or declaration, which this reader does not read"};
    if (at("</")) {
      pos_ += 2;
      const std::string closing = name();
      skip_spaces();
      if (closing.empty() || !at(">")) return Stop{start, "bad end tag"};
      ++pos_;
      if (stack_.empty() || nodes_[stack_.back()].name != closing) {
        return Stop{start, "end tag </" + closing + "> does not close the open element"};
      }
      stack_.pop_back();
      if (stack_.empty()) root_closed_ = true;
      return std::nullopt;
    }
    if (at("<")) return start_tag(start);
    // Text up to the next tag.
    const auto next_tag = std::find(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.end(), '<');
    const auto end = static_cast<std::uint64_t>(next_tag - b_.begin());
    if (stack_.empty()) {
      for (std::uint64_t i = pos_; i < end; ++i) {
        if (!is_space(byte_at(b_, i)) && byte_at(b_, i) != 0) return Stop{i, "text outside the root element"};
      }
      pos_ = end;
      return std::nullopt;
    }
    std::string text;
    if (auto stop = unescape(pos_, end, text)) return stop;
    nodes_[stack_.back()].text += text;
    pos_ = end;
    return std::nullopt;
  }

  std::optional<Stop> start_tag(std::uint64_t start) {
    if (root_closed_) return Stop{start, "a second root element"};
    if (stack_.size() >= XML_MAX_DEPTH) return Stop{start, "nesting too deep"};
    ++pos_;
    Node node;
    node.offset = start;
    node.name = name();
    if (node.name.empty()) return Stop{start, "bad start tag"};
    while (true) {
      const std::uint64_t before = pos_;
      skip_spaces();
      if (pos_ >= b_.size()) return Stop{pos_, "unclosed start tag <" + node.name + ">"};
      if (at("/>") || at(">")) break;
      if (pos_ == before) return Stop{pos_, "bad attribute in <" + node.name + ">"};
      Attribute attribute;
      attribute.offset = pos_;
      attribute.name = name();
      skip_spaces();
      if (attribute.name.empty() || !at("=")) return Stop{attribute.offset, "bad attribute in <" + node.name + ">"};
      ++pos_;
      skip_spaces();
      if (pos_ >= b_.size() || (byte_at(b_, pos_) != '"' && byte_at(b_, pos_) != '\'')) {
        return Stop{pos_, "attribute value without quotes"};
      }
      const std::uint8_t quote = byte_at(b_, pos_++);
      const std::uint64_t from = pos_;
      while (pos_ < b_.size() && byte_at(b_, pos_) != quote) {
        if (byte_at(b_, pos_) == '<') return Stop{pos_, "'<' in an attribute value"};
        ++pos_;
      }
      if (pos_ >= b_.size()) return Stop{from, "unclosed attribute value"};
      if (auto stop = unescape(from, pos_, attribute.value)) return stop;
      ++pos_;
      for (const Attribute& other : node.attributes) {
        if (other.name == attribute.name) return Stop{attribute.offset, "attribute " + attribute.name + " twice"};
      }
      node.attributes.push_back(std::move(attribute));
    }
    const bool empty = at("/>");
    pos_ += empty ? 2 : 1;
    if (!stack_.empty()) {
      node.parent = stack_.back();
      nodes_[stack_.back()].children.push_back(nodes_.size());
    }
    nodes_.push_back(std::move(node));
    if (empty) {
      if (stack_.empty()) root_closed_ = true;
    } else {
      stack_.push_back(nodes_.size() - 1);
    }
    return std::nullopt;
  }

  Bytes b_;
  std::uint64_t pos_ = 0;
  std::vector<Node> nodes_;
  std::vector<std::size_t> stack_;
  bool root_closed_ = false;
};

// The RDF reading of a parsed packet.
class Rdf {
 public:
  explicit Rdf(const std::vector<Node>& nodes) : nodes_(nodes) {}

  std::vector<XmpLine> lines() {
    for (const Node& node : nodes_) {
      for (const Attribute& a : node.attributes) {
        if (a.name.starts_with("xmlns:")) {
          auto [prefix, prefix_cut] = cut_text(a.name.substr(6), XMP_NAME_LIMIT);
          auto [uri, uri_cut] = cut_text(a.value, XMP_TEXT_LIMIT);
          XmpLine line{a.offset, {Field::of_word("prefix", std::move(prefix)), Field::of_text("namespace", std::move(uri))}};
          if (prefix_cut || uri_cut) line.fields.push_back(Field::of_boolean("cut", true));
          out_.push_back(std::move(line));
        }
      }
    }
    // The attributes of the outermost element (x:xmpmeta's x:xmptk) are properties too.
    if (!nodes_.empty() && !is_rdf(0, "RDF") && !is_rdf(0, "Description")) {
      for (const Attribute& a : nodes_[0].attributes) {
        if (!is_syntax(0, a) && resolve(0, prefix_of(a.name))) emit(a.offset, joined("", a.name), {}, a.value);
      }
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      // Only outermost descriptions: nested ones are read as structures.
      if (is_rdf(i, "Description") && !inside_description(i)) describe(i, "");
    }
    return std::move(out_);
  }

 private:
  static std::string_view prefix_of(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  }
  static std::string_view local_of(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  // The namespace bound to `prefix` at node `i`, or nothing.
  std::optional<std::string_view> resolve(std::size_t i, std::string_view prefix) const {
    if (prefix == "xml") return XML_NS;
    const std::string wanted = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (std::optional<std::size_t> at = i; at; at = nodes_[*at].parent) {
      for (const Attribute& a : nodes_[*at].attributes) {
        if (a.name == wanted) return std::string_view(a.value);
      }
    }
    return std::nullopt;
  }
  bool name_is_rdf(std::size_t i, std::string_view name, std::string_view local) const {
    return local_of(name) == local && resolve(i, prefix_of(name)) == RDF;
  }
  bool is_rdf(std::size_t i, std::string_view local) const {
    return name_is_rdf(i, nodes_[i].name, local);
  }
  bool inside_description(std::size_t i) const {
    for (auto at = nodes_[i].parent; at; at = nodes_[*at].parent) {
      if (is_rdf(*at, "Description")) return true;
    }
    return false;
  }
  std::optional<std::string_view> attribute(std::size_t i, std::string_view wanted) const {
    for (const Attribute& a : nodes_[i].attributes) {
      if (a.name == wanted) return std::string_view(a.value);
    }
    return std::nullopt;
  }
  // True for attributes that are syntax, not properties.
  bool is_syntax(std::size_t i, const Attribute& a) const {
    if (a.name == "xmlns" || a.name.starts_with("xmlns:") || a.name.starts_with("xml:")) return true;
    return resolve(i, prefix_of(a.name)) == RDF;
  }
  static std::string joined(const std::string& path, std::string_view name) {
    auto [out, cut] = cut_text(path + std::string(name), XMP_NAME_LIMIT);
    return cut ? out + "..." : out;
  }
  void emit(std::uint64_t offset, std::string name, std::vector<Field> extra, std::string value) {
    std::vector<Field> fields{Field::of_word("property", std::move(name))};
    for (Field& f : extra) {
      if (f.name == "lang") f.text = cut_text(std::move(f.text), 64).first;
      fields.push_back(std::move(f));
    }
    auto [text, cut] = cut_text(std::move(value), XMP_TEXT_LIMIT);
    fields.push_back(Field::of_text("text", std::move(text)));
    if (cut) fields.push_back(Field::of_boolean("cut", true));
    out_.push_back(XmpLine{offset, std::move(fields)});
  }
  void undeclared(std::uint64_t offset, std::string_view name) {
    out_.push_back(XmpLine{offset, {Field::of_text(
                                       "problem", "undeclared prefix in " + cut_text(std::string(name), XMP_NAME_LIMIT).first)}});
  }
  // The properties of the description (or structure) node `i`.
  void describe(std::size_t i, const std::string& path) {
    for (const Attribute& a : nodes_[i].attributes) {
      if (is_syntax(i, a)) continue;
      if (!resolve(i, prefix_of(a.name))) {
        undeclared(a.offset, a.name);
        continue;
      }
      emit(a.offset, joined(path, a.name), {}, a.value);
    }
    for (const std::size_t child : nodes_[i].children) property(child, path);
  }
  void property(std::size_t i, const std::string& path) {
    const Node& node = nodes_[i];
    if (!resolve(i, prefix_of(node.name))) {
      undeclared(node.offset, node.name);
      return;
    }
    const std::string name = joined(path, node.name);
    if (const auto resource = attribute(i, "rdf:resource")) {
      emit(node.offset, name, {}, std::string(*resource));
      return;
    }
    if (node.children.empty()) {
      bool has_fields = false;
      for (const Attribute& a : node.attributes) has_fields |= !is_syntax(i, a);
      if (has_fields) {
        describe(i, name + "/");
        return;
      }
      std::vector<Field> extra;
      if (const auto lang = attribute(i, "xml:lang")) extra.push_back(Field::of_word("lang", std::string(*lang)));
      emit(node.offset, name, std::move(extra), node.text);
      return;
    }
    const std::size_t first = node.children.front();
    for (const std::string_view kind : {"Alt", "Bag", "Seq"}) {
      if (!is_rdf(first, kind)) continue;
      std::uint64_t item = 0;
      for (const std::size_t li : nodes_[first].children) {
        ++item;
        if (!is_rdf(li, "li")) continue;
        const std::string item_path = name + "[" + std::to_string(item) + "]";
        if (!nodes_[li].children.empty() || attribute(li, "rdf:parseType") == "Resource") {
          const std::size_t inner = nodes_[li].children.empty() ? li : nodes_[li].children.front();
          describe(is_rdf(inner, "Description") ? inner : li, item_path + "/");
          continue;
        }
        std::vector<Field> extra{Field::of_word("list", std::string(kind)), Field::of_number("item", item)};
        if (const auto lang = attribute(li, "xml:lang")) extra.push_back(Field::of_word("lang", std::string(*lang)));
        emit(nodes_[li].offset, name, std::move(extra), nodes_[li].text);
      }
      return;
    }
    // A structure: a description inside, or the fields directly (parseType="Resource").
    describe(is_rdf(first, "Description") ? first : i, name + "/");
  }

  const std::vector<Node>& nodes_;
  std::vector<XmpLine> out_;
};

}  // namespace

std::vector<XmpLine> read_xmp(Bytes bytes) {
  Parser parser(bytes);
  if (const auto stop = parser.parse()) {
    return {XmpLine{stop->offset, {Field::of_number("offset", stop->offset),
                                   Field::of_text("problem", stop->why)}}};
  }
  return Rdf(parser.nodes()).lines();
}

}  // namespace boxwalk

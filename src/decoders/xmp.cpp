// xmp.cpp: XMP packets read as XML, then as RDF.
#include "decoders/xmp.h"

#include <algorithm>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <unordered_map>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace boxwalk {

namespace {

constexpr std::string_view RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

// Why reading stopped, and where.
struct Stop {
  std::uint64_t offset;
  std::string why;
};

// An attribute of a start tag, by where its parts lie in the packet: its name
// from `offset` to `name_end`, its value (quotes excluded) from `value_from`
// to `value_end`, references not yet replaced.
struct RawAttribute {
  std::uint64_t offset = 0;
  std::uint64_t name_end = 0;
  std::uint64_t value_from = 0;
  std::uint64_t value_end = 0;
};

// A start tag as the reader tells it. Whoever is told may take `attributes`.
struct Element {
  std::uint64_t offset = 0;
  std::string name;
  std::vector<RawAttribute>* attributes = nullptr;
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

// Appends `text` to `out`, keeping at most `keep` bytes of `out`: a text is
// shown cut, so no more of it is held than the cut looks at. The prefix
// decoded is four bytes longer than what is kept, so that a character cut off
// at its end cannot change the bytes kept.
void append_kept(std::string& out, Bytes text, std::size_t keep) {
  if (out.size() >= keep) return;
  const std::size_t wanted = keep - out.size();
  out += decode_utf8_lossy(text.size() - 4 <= wanted || text.size() < 4 ? text : text.first(wanted + 4));
  if (out.size() > keep) out.resize(keep);
}

// The text of b[from, end) with its references replaced, appended to `out`
// (when there is one, and while it holds fewer than `keep` bytes), or why the
// references are not well-formed.
std::optional<Stop> unescape(Bytes b, std::uint64_t from, std::uint64_t end, std::string* out,
                             std::size_t keep = SIZE_MAX) {
  std::uint64_t run = from;
  for (std::uint64_t i = from; i < end; ++i) {
    if (byte_at(b, i) != '&') continue;
    if (out != nullptr) append_kept(*out, bytes_at(b, run, i - run), keep);
    std::uint64_t semi = i + 1;
    while (semi < end && semi - i <= 12 && byte_at(b, semi) != ';') ++semi;
    if (semi >= end || byte_at(b, semi) != ';') return Stop{i, "unterminated reference"};
    const std::string ref(b.begin() + static_cast<std::ptrdiff_t>(i + 1),
                          b.begin() + static_cast<std::ptrdiff_t>(semi));
    std::string replaced;
    if (ref == "lt") replaced = "<";
    else if (ref == "gt") replaced = ">";
    else if (ref == "amp") replaced = "&";
    else if (ref == "quot") replaced = "\"";
    else if (ref == "apos") replaced = "'";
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
      append_utf8(replaced, cp);
    } else {
      return Stop{i, "unknown entity &" + ref + ";"};
    }
    if (out != nullptr && out->size() < keep) {
      *out += replaced;
      if (out->size() > keep) out->resize(keep);
    }
    i = semi;
    run = semi + 1;
  }
  if (out != nullptr) append_kept(*out, bytes_at(b, run, end - run), keep);
  return std::nullopt;
}

// What a reading pass is told, in document order: each start tag, each run of
// text (b[from, end), as unescape reads it, or as it stands for CDATA) and each
// end. An empty element's end follows its start. `stopped` ends the pass.
class Events {
 public:
  virtual ~Events() = default;
  virtual void start(const Element& element) = 0;
  virtual void text(std::uint64_t from, std::uint64_t end, bool cdata) = 0;
  virtual void end() = 0;
  bool stopped = false;
};

// Reads the packet as XML from start to end, telling `events` (when there are
// any) what it meets, and says why it is not well-formed. Nothing but the open
// elements' names is held, so a packet of any size is read in one pass of it.
class Parser {
 public:
  Parser(Bytes bytes, Events* events) : b_(bytes), events_(events) {}

  std::optional<Stop> parse() {
    while (pos_ < b_.size()) {
      if (events_ != nullptr && events_->stopped) return std::nullopt;
      if (auto stop = step()) return stop;
    }
    if (!stack_.empty()) return Stop{pos_, "unclosed element <" + stack_.back() + ">"};
    if (!root_closed_) return Stop{pos_, "no root element"};
    return std::nullopt;
  }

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
  void skip_name() {
    const std::uint64_t start = pos_;
    while (pos_ < b_.size() && is_name_byte(byte_at(b_, pos_), pos_ == start)) ++pos_;
  }
  std::string name() {
    const std::uint64_t start = pos_;
    skip_name();
    return decode_utf8_lossy(bytes_at(b_, start, pos_ - start));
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
      if (events_ != nullptr) events_->text(from, pos_ - 3, true);
      return std::nullopt;
    }
    if (at("<!")) return Stop{start, "a DTD or declaration, which this reader does not read"};
    if (at("</")) {
      pos_ += 2;
      const std::string closing = name();
      skip_spaces();
      if (closing.empty() || !at(">")) return Stop{start, "bad end tag"};
      ++pos_;
      if (stack_.empty() || stack_.back() != closing) {
        return Stop{start, "end tag </" + closing + "> does not close the open element"};
      }
      stack_.pop_back();
      if (stack_.empty()) root_closed_ = true;
      if (events_ != nullptr) events_->end();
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
    if (events_ == nullptr) {
      if (auto stop = unescape(b_, pos_, end, nullptr)) return stop;
    } else {
      events_->text(pos_, end, false);
    }
    pos_ = end;
    return std::nullopt;
  }

  // A name as it reads (the bytes of the packet when they are well-formed
  // UTF-8, so the same decoded; else decoded, and held in a list of the
  // tag's) and where its attribute starts.
  struct Named {
    std::string_view name;
    std::uint64_t offset;
  };

  // The attributes of the start tag `tag` up to its end: on the pass that
  // tells nothing, checked and their names put in `names`; on the others, put
  // in attributes_. Or why they are not well-formed.
  std::optional<Stop> attributes(const std::string& tag, std::vector<Named>& names,
                                 std::forward_list<std::string>& decoded) {
    while (true) {
      const std::uint64_t before = pos_;
      skip_spaces();
      if (pos_ >= b_.size()) return Stop{pos_, "unclosed start tag <" + tag + ">"};
      if (at("/>") || at(">")) break;
      if (pos_ == before) return Stop{pos_, "bad attribute in <" + tag + ">"};
      RawAttribute attribute;
      attribute.offset = pos_;
      skip_name();
      attribute.name_end = pos_;
      skip_spaces();
      if (attribute.name_end == attribute.offset || !at("=")) {
        return Stop{attribute.offset, "bad attribute in <" + tag + ">"};
      }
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
      attribute.value_from = from;
      attribute.value_end = pos_;
      ++pos_;
      if (events_ == nullptr) {
        // Checked once, on the pass that tells nothing: later passes read a
        // packet already found well-formed.
        if (auto stop = unescape(b_, from, attribute.value_end, nullptr)) return stop;
        const Bytes raw = bytes_at(b_, attribute.offset, attribute.name_end - attribute.offset);
        std::string_view key(reinterpret_cast<const char*>(raw.data()), raw.size());
        if (!is_valid_utf8(raw)) key = decoded.emplace_front(decode_utf8_lossy(raw));
        names.push_back(Named{key, attribute.offset});
      } else {
        attributes_.push_back(attribute);
      }
    }
    return std::nullopt;
  }

  // The first attribute whose name an earlier one of the tag has, found by
  // sorting the names, so a tag of any number of them costs n log n and holds
  // one small record for each.
  static std::optional<Stop> first_repeat(std::vector<Named>& names) {
    std::sort(names.begin(), names.end(), [](const Named& x, const Named& y) {
      return x.name != y.name ? x.name < y.name : x.offset < y.offset;
    });
    const Named* first = nullptr;
    for (std::size_t i = 1; i < names.size(); ++i) {
      if (names[i].name == names[i - 1].name && (first == nullptr || names[i].offset < first->offset) &&
          (i < 2 || names[i - 2].name != names[i].name)) {
        first = &names[i];
      }
    }
    if (first == nullptr) return std::nullopt;
    return Stop{first->offset, "attribute " + std::string(first->name) + " twice"};
  }

  std::optional<Stop> start_tag(std::uint64_t start) {
    if (root_closed_) return Stop{start, "a second root element"};
    if (stack_.size() >= XML_MAX_DEPTH) return Stop{start, "nesting too deep"};
    ++pos_;
    Element element;
    element.offset = start;
    element.name = name();
    if (element.name.empty()) return Stop{start, "bad start tag"};
    attributes_.clear();
    std::vector<Named> names;
    std::forward_list<std::string> decoded;  // no allocation until a name needs it
    const std::optional<Stop> stop = attributes(element.name, names, decoded);
    // A name given twice comes before whatever stopped the reading after it.
    if (auto repeat = first_repeat(names)) return repeat;
    if (stop) return stop;
    const bool empty = at("/>");
    pos_ += empty ? 2 : 1;
    element.attributes = &attributes_;
    if (events_ != nullptr) events_->start(element);
    if (empty) {
      if (stack_.empty()) root_closed_ = true;
      if (events_ != nullptr) events_->end();
    } else {
      stack_.push_back(std::move(element.name));
    }
    return std::nullopt;
  }

  Bytes b_;
  Events* events_;
  std::uint64_t pos_ = 0;
  std::vector<std::string> stack_;  // the names of the open elements
  std::vector<RawAttribute> attributes_;  // of the start tag being read
  bool root_closed_ = false;
};

std::string_view prefix_of(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}
std::string_view local_of(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The second pass: a line for each namespace declared, in document order.
class Namespaces : public Events {
 public:
  Namespaces(Bytes bytes, const std::function<bool(XmpLine&)>& tell) : b_(bytes), tell_(tell) {}
  void start(const Element& element) override {
    for (const RawAttribute& a : *element.attributes) {
      if (stopped) return;
      const Bytes name = bytes_at(b_, a.offset, a.name_end - a.offset);
      if (name.size() < 6 || !std::equal(name.begin(), name.begin() + 6, "xmlns:")) continue;
      auto [prefix, prefix_cut] = cut_text(decode_utf8_lossy(name.subspan(6)), XMP_NAME_LIMIT);
      std::string value;
      unescape(b_, a.value_from, a.value_end, &value, XMP_TEXT_LIMIT + 1);
      auto [uri, uri_cut] = cut_text(std::move(value), XMP_TEXT_LIMIT);
      XmpLine line{a.offset, {Field::of_name("prefix", std::move(prefix)), Field::of_text("namespace", std::move(uri))}};
      if (prefix_cut || uri_cut) line.fields.push_back(Field::of_boolean("cut", true));
      stopped = !tell_(line);
    }
  }
  void text(std::uint64_t, std::uint64_t, bool) override {}
  void end() override {}

 private:
  Bytes b_;
  const std::function<bool(XmpLine&)>& tell_;
};

// The third pass: the RDF reading. Each open element has a frame that says
// what it is to the reading; a property or list item waits for its first
// child or its end to know whether it holds a value, a list or a structure.
// The namespaces in scope are a map from each prefix to its declarations,
// innermost last, so a prefix is found in one look-up however many elements
// and declarations enclose it.
class Rdf : public Events {
 public:
  Rdf(Bytes bytes, const std::function<bool(XmpLine&)>& tell) : b_(bytes), tell_(tell) {}

  void start(const Element& e) override {
    Frame frame;
    frame.offset = e.offset;
    frame.name = e.name;
    frame.attributes = std::move(*e.attributes);
    Frame* parent = frames_.empty() ? nullptr : &frames_.back();
    // A property or item decides what it is at its first child, in its own
    // scope, before the child's declarations come into it.
    const bool first = parent != nullptr && (parent->role == Role::property || parent->role == Role::item);
    const bool assigned = first && decide(*parent, frame);
    declare(frame);
    const Role within = parent == nullptr ? Role::outside : parent->role;
    if (parent == nullptr && !is_rdf(frame.name, "RDF") && !is_rdf(frame.name, "Description")) {
      // The attributes of the outermost element (x:xmpmeta's x:xmptk) are properties too.
      for (const RawAttribute& a : frame.attributes) {
        const std::string name = attribute_name(a);
        if (!is_syntax(name) && resolve(prefix_of(name))) {
          emit(a.offset, joined("", name), {}, value_of(a, XMP_TEXT_LIMIT + 1));
        }
      }
    }
    if (assigned) {
      if (frame.role == Role::description) describe(frame);
    } else if (within == Role::outside) {
      // Only outermost descriptions: nested ones are read as structures.
      if (is_rdf(frame.name, "Description")) describe(frame);
    } else if (within == Role::description) {
      property(frame, parent->path);
    } else if (within == Role::list) {
      ++parent->items;
      if (is_rdf(frame.name, "li")) {
        frame.role = Role::item;
        frame.path = parent->path;
        frame.list = parent->list;
        frame.item = parent->items;
      } else {
        frame.role = Role::ignored;
      }
    } else {
      frame.role = Role::ignored;  // inside what is not listed, or after the first child that decided
    }
    // Only what waits to be decided needs its attributes again.
    if (frame.role != Role::property && frame.role != Role::item) frame.attributes = {};
    frames_.push_back(std::move(frame));
  }

  void text(std::uint64_t from, std::uint64_t end, bool cdata) override {
    Frame& frame = frames_.back();
    if (frame.role != Role::property && frame.role != Role::item) return;
    // One byte past the limit is enough to know the text is cut.
    if (cdata) append_kept(frame.text, bytes_at(b_, from, end - from), XMP_TEXT_LIMIT + 1);
    else unescape(b_, from, end, &frame.text, XMP_TEXT_LIMIT + 1);
  }

  void end() override {
    Frame& frame = frames_.back();
    if (frame.role == Role::property) {
      bool has_fields = false;
      for (const RawAttribute& a : frame.attributes) has_fields |= !is_syntax(attribute_name(a));
      if (has_fields) {
        frame.path += "/";
        describe(frame);
      } else {
        std::vector<Field> extra;
        if (const auto lang = attribute(frame, "xml:lang")) extra.push_back(Field::of_name("lang", *lang));
        emit(frame.offset, frame.path, std::move(extra), std::move(frame.text));
      }
    } else if (frame.role == Role::item) {
      // An item that holds a structure as attributes (an editor's history
      // event: <rdf:li stEvt:action="saved"/>) lists them as its fields.
      bool has_fields = false;
      for (const RawAttribute& a : frame.attributes) has_fields |= !is_syntax(attribute_name(a));
      if (has_fields || attribute(frame, "rdf:parseType") == "Resource") {
        frame.path = item_path(frame) + "/";
        describe(frame);
      } else {
        std::vector<Field> extra{Field::of_word("list", std::string(frame.list)), Field::of_number("item", frame.item)};
        if (const auto lang = attribute(frame, "xml:lang")) extra.push_back(Field::of_name("lang", *lang));
        emit(frame.offset, frame.path, std::move(extra), std::move(frame.text));
      }
    }
    for (const std::string& prefix : frame.declared) {
      auto found = scope_.find(prefix);
      found->second.pop_back();
      if (found->second.empty()) scope_.erase(found);
    }
    frames_.pop_back();
  }

 private:
  enum class Role {
    outside,      // no description encloses it
    ignored,      // inside a description, but nothing the reading lists
    description,  // its attributes and children are properties under `path`
    property,     // a property named `path`, not yet decided
    list,         // an rdf:Alt, Bag or Seq of the property named `path`
    item,         // an rdf:li of a list, not yet decided
    decided,      // a property or item whose first child said what it is
  };
  struct Frame {
    Role role = Role::outside;
    std::uint64_t offset = 0;
    std::string name;
    std::vector<RawAttribute> attributes;
    std::vector<std::string> declared;  // prefixes it declares, to take out at its end
    std::string path;
    std::string text;  // of a property or item, cut
    std::string_view list;
    std::uint64_t items = 0;  // of a list, so far
    std::uint64_t item = 0;   // of an item, its number
  };

  static std::string item_path(const Frame& frame) {
    return frame.path + "[" + std::to_string(frame.item) + "]";
  }
  std::string attribute_name(const RawAttribute& a) const {
    return decode_utf8_lossy(bytes_at(b_, a.offset, a.name_end - a.offset));
  }
  std::string value_of(const RawAttribute& a, std::size_t keep = SIZE_MAX) const {
    std::string value;
    unescape(b_, a.value_from, a.value_end, &value, keep);
    return value;
  }
  std::optional<std::string> attribute(const Frame& frame, std::string_view wanted) const {
    for (const RawAttribute& a : frame.attributes) {
      if (attribute_name(a) == wanted) return value_of(a, XMP_TEXT_LIMIT + 1);
    }
    return std::nullopt;
  }
  // Brings the element's declarations into scope.
  void declare(Frame& frame) {
    for (const RawAttribute& a : frame.attributes) {
      const std::string name = attribute_name(a);
      std::string prefix;
      if (name == "xmlns") prefix = "";
      else if (name.starts_with("xmlns:") && name.size() > 6) prefix = name.substr(6);
      else continue;
      scope_[prefix].push_back(value_of(a));
      frame.declared.push_back(std::move(prefix));
    }
  }
  // The namespace bound to `prefix` where the reading is, or nothing.
  std::optional<std::string_view> resolve(std::string_view prefix) const {
    if (prefix == "xml") return XML_NS;
    const auto found = scope_.find(std::string(prefix));
    if (found == scope_.end()) return std::nullopt;
    return std::string_view(found->second.back());
  }
  bool is_rdf(std::string_view name, std::string_view local) const {
    return local_of(name) == local && resolve(prefix_of(name)) == RDF;
  }
  // True for attributes that are syntax, not properties.
  bool is_syntax(const std::string& name) const {
    if (name == "xmlns" || name.starts_with("xmlns:") || name.starts_with("xml:")) return true;
    return resolve(prefix_of(name)) == RDF;
  }
  static std::string joined(const std::string& path, std::string_view name) {
    auto [out, cut] = cut_text(path + std::string(name), XMP_NAME_LIMIT);
    return cut ? out + "..." : out;
  }
  void emit(std::uint64_t offset, std::string name, std::vector<Field> extra, std::string value) {
    if (stopped) return;
    XmpLine line{offset, {Field::of_name("property", std::move(name))}};
    for (Field& f : extra) {
      if (f.name == "lang") f = Field::of_name("lang", cut_text(std::move(f.text), 64).first);
      line.fields.push_back(std::move(f));
    }
    auto [text, cut] = cut_text(std::move(value), XMP_TEXT_LIMIT);
    line.fields.push_back(Field::of_text("text", std::move(text)));
    if (cut) line.fields.push_back(Field::of_boolean("cut", true));
    stopped = !tell_(line);
  }
  void undeclared(std::uint64_t offset, std::string_view name) {
    if (stopped) return;
    XmpLine line{offset, {Field::of_text("problem", "undeclared prefix in " +
                                                        cut_text(std::string(name), XMP_NAME_LIMIT).first)}};
    stopped = !tell_(line);
  }
  // The attributes of a description (or structure) as properties under its
  // path; its children follow as they start.
  void describe(Frame& frame) {
    frame.role = Role::description;
    for (const RawAttribute& a : frame.attributes) {
      const std::string name = attribute_name(a);
      if (is_syntax(name)) continue;
      if (!resolve(prefix_of(name))) {
        undeclared(a.offset, name);
        continue;
      }
      emit(a.offset, joined(frame.path, name), {}, value_of(a, XMP_TEXT_LIMIT + 1));
    }
  }
  // A child of a description: a property, in its own scope.
  void property(Frame& frame, const std::string& path) {
    if (!resolve(prefix_of(frame.name))) {
      undeclared(frame.offset, frame.name);
      frame.role = Role::ignored;
      return;
    }
    frame.path = joined(path, frame.name);
    if (const auto resource = attribute(frame, "rdf:resource")) {
      emit(frame.offset, frame.path, {}, *resource);
      frame.role = Role::ignored;
      return;
    }
    frame.role = Role::property;
  }
  // What the first child `child` (its declarations not yet in scope) makes of
  // the property or item `frame`: a list, one description (true: the child's
  // role is set), or a structure whose fields are its attributes and children
  // (false: the child is read as one of them).
  bool decide(Frame& frame, Frame& child) {
    const auto child_is = [&](std::string_view local) {
      if (local_of(child.name) != local) return false;
      const std::string_view prefix = prefix_of(child.name);
      if (prefix != "xml") {
        const std::string wanted = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
        for (const RawAttribute& a : child.attributes) {
          if (attribute_name(a) == wanted) return value_of(a) == RDF;
        }
      }
      return resolve(prefix) == RDF;
    };
    if (frame.role == Role::property) {
      for (const std::string_view kind : {"Alt", "Bag", "Seq"}) {
        if (!child_is(kind)) continue;
        frame.role = Role::decided;
        child.role = Role::list;
        child.path = frame.path;
        child.list = kind;
        return true;
      }
    }
    const std::string path = frame.role == Role::item ? item_path(frame) + "/" : frame.path + "/";
    if (child_is("Description")) {
      frame.role = Role::decided;
      child.role = Role::description;
      child.path = path;
      return true;
    }
    frame.path = path;
    describe(frame);
    return false;
  }

  Bytes b_;
  const std::function<bool(XmpLine&)>& tell_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, std::vector<std::string>> scope_;
};

}  // namespace

XmpLines read_xmp(Bytes bytes) { return XmpLines{bytes}; }

std::vector<XmpLine> XmpLines::all() const {
  std::vector<XmpLine> lines;
  each([&](XmpLine& line) {
    lines.push_back(std::move(line));
    return true;
  });
  return lines;
}

void XmpLines::each(const std::function<bool(XmpLine&)>& tell) const {
  // Three passes, each in order and holding only the open elements: the first
  // finds whether the packet is well-formed (else its problem is the only
  // line), the second lists the namespaces, the third the properties.
  if (const auto stop = Parser(packet, nullptr).parse()) {
    XmpLine line{stop->offset, {Field::of_number("offset", stop->offset), Field::of_text("problem", stop->why)}};
    tell(line);
    return;
  }
  Namespaces namespaces(packet, tell);
  Parser(packet, &namespaces).parse();
  if (namespaces.stopped) return;
  Rdf rdf(packet, tell);
  Parser(packet, &rdf).parse();
}

}  // namespace boxwalk

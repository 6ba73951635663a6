// summary_output.cpp: the summary as a text block, a JSON record and a CSV row.
#include <cstdio>

#include "print/json_printer.h"
#include "summary/summary.h"

namespace boxwalk {

namespace {

// Builds the tail that ends a text line, such as "  [moov/mvhd @ 32, moov/mehd @ 120]": two
// spaces, then each source as "path @ offset" inside brackets. No sources gives an empty string,
// so the line ends right after its value.
std::string where(const std::vector<Source>& sources) {
  std::string out;
  for (const Source& s : sources) {
    // The first source opens the bracket; each later one is set off by ", ".
    out += out.empty() ? "  [" : ", ";
    out += s.path + " @ " + std::to_string(s.offset);
  }
  // An empty result means there were no sources, and returning it as is avoids a lone "]".
  return out.empty() ? out : out + "]";
}

// A value on a terminal line: control characters as escapes, so that a text of
// the file can neither break the line nor move the cursor.
std::string shown(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline gets the short escape "\n". Every other byte below 0x20, and 0x7f, becomes "\xNN".
    // Bytes from 0x80 up pass through untouched, so UTF-8 text stays readable.
    if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Eight bytes hold the four characters of "\xNN" and the terminator, and snprintf is bounded
      // by the buffer's size.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// Every line of the text block has this form: two spaces, "name: value", then the sources. Only
// the value goes through shown; the name and the source paths are written as they are.
void line(std::string& out, std::string_view name, const std::string& value,
          const std::vector<Source>& sources = {}) {
  out += "  ";
  out += name;
  out += ": ";
  out += shown(value);
  out += where(sources);
  out += '\n';
}

// A fact's line: one value with its stores side by side, or each store's value
// when they differ, marked.
void fact_line(std::string& out, std::string_view name, const Fact& fact) {
  // A fact no store stated writes no line at all.
  if (fact.empty()) return;
  bool same = true;
  std::vector<Source> sources;
  // Values are compared byte for byte against the first. This is stricter than agrees(), which
  // compares dates as instants, so two differently written dates can fail here and still agree
  // there.
  for (const Stated& s : fact.stated) {
    same = same && s.value == fact.stated.front().value;
    sources.push_back(s.source);
  }
  // All stores wrote the same text: one value followed by every source, e.g. "title: Song
  // [moov/udta/... @ 1000, moov/meta/... @ 2000]".
  if (same) return line(out, name, fact.stated.front().value, sources);
  std::string value;
  for (const Stated& s : fact.stated) {
    if (!value.empty()) value += " | ";
    // where() starts with two spaces, and substr(1) drops one, so each value reads "value [path @
    // offset]". The values are joined by " | ".
    value += s.value + where({s.source}).substr(1);
  }
  // The closing note comes from agrees(): values that differ as text but name the same instant are
  // marked as such, and other differences are marked as a disagreement.
  value += fact.agrees() ? "  (the same instant)" : "  (the stores disagree)";
  // No sources are passed, because each value above already carries its own.
  line(out, name, value);
}

// Bits per second as kilobits with at most one decimal: 1234567 b/s gives 1234.567, written
// "1234.6 kb/s".
std::string kbps(double bits) { return number_text(bits / 1000, 1) + " kb/s"; }

std::string fps(const FrameRate& rate, bool fragments) {
  // A maximum of 0 means only the average is known. The fragments flag changes only the wording,
  // not the number.
  if (!rate.bounded()) {
    return number_text(rate.average, 3) + (fragments ? " fps average over the fragments" : " fps average");
  }
  // Constant requires known bounds that are equal, so an average-only rate never counts as
  // constant.
  if (rate.constant()) return number_text(rate.average, 3) + " fps, constant";
  return number_text(rate.average, 3) + " fps average, " + number_text(rate.minimum, 3) +
         " min, " + number_text(rate.maximum, 3) + " max, variable";
}

// Media bytes as a percentage of the file, one decimal: 900 of 1000 bytes gives "90". A zero-size
// file returns "0" instead of dividing by zero.
std::string share(const Summary& summary) {
  if (summary.size == 0) return "0";
  return number_text(100.0 * static_cast<double>(summary.media_bytes) / static_cast<double>(summary.size), 1);
}

// The tkhd display size is fractional, so up to two decimals are kept, e.g. "853.33x480".
std::string display_size(const TrackSummary& track) {
  return number_text(track.display_width, 2) + "x" + number_text(track.display_height, 2);
}

// This is the whole file's rate: its full size in bits, headers and padding included, over the
// duration. 1,000,000 bytes over 8 s gives 1,000,000 b/s. A missing, zero or negative duration
// gives no bitrate.
std::optional<double> bitrate_of(const Summary& summary) {
  const auto duration = duration_of(summary);
  if (!duration || duration->seconds <= 0) return std::nullopt;
  return static_cast<double>(summary.size) * 8 / duration->seconds;
}

// Returns the first track in file order whose handler type matches exactly, or null when none
// does. The CSV uses it for "vide" and "soun".
const TrackSummary* first_track(const Summary& summary, std::string_view handler) {
  for (const TrackSummary& track : summary.tracks) {
    if (track.handler == handler) return &track;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += between;
    out += w;
  }
  return out;
}

// Only trailing spaces go: "qt  " becomes "qt". Leading and inner spaces are kept, and an empty
// brand stays empty.
std::string unpadded(std::string brand) {
  while (!brand.empty() && brand.back() == ' ') brand.pop_back();
  return brand;
}

// JSON pieces.
void key(std::string& out, std::string_view name) {
  // A comma comes before every key except the first one in an object or array. out must not be
  // empty; each JSON record starts with '{'.
  if (out.back() != '{' && out.back() != '[') out += ',';
  out += '"';
  out += name;
  out += "\":";
}
void string(std::string& out, std::string_view text) {
  // The text is handed over as raw bytes, and append_json_string does the quoting and escaping.
  append_json_string(out, Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
void string_field(std::string& out, std::string_view name, std::string_view text) {
  key(out, name);
  string(out, text);
}
void number_field(std::string& out, std::string_view name, double value) {
  key(out, name);
  // Numbers get up to six decimals, with trailing zeros dropped.
  out += number_text(value, 6);
}
void count_field(std::string& out, std::string_view name, std::uint64_t value) {
  key(out, name);
  // Counts are written as integers through to_string, so a 64-bit value keeps every digit instead
  // of passing through a double.
  out += std::to_string(value);
}
// Writes {"path":...,"offset":N}. After the '{', key() adds no comma before "path".
void source_object(std::string& out, const Source& source) {
  out += '{';
  string_field(out, "path", source.path);
  count_field(out, "offset", source.offset);
  out += '}';
}
void sources_field(std::string& out, const std::vector<Source>& sources) {
  key(out, "sources");
  out += '[';
  for (const Source& s : sources) {
    // The first element follows '[' directly, and each later one is preceded by a comma.
    if (out.back() != '[') out += ',';
    source_object(out, s);
  }
  out += ']';
}
// Writes {"agree":bool,"values":[{value,path,offset},...]}. Unlike the text block, each store's
// value is listed separately even when all of them agree.
void fact_field(std::string& out, std::string_view name, const Fact& fact) {
  if (fact.empty()) return;
  key(out, name);
  out += "{\"agree\":";
  out += fact.agrees() ? "true" : "false";
  out += ",\"values\":[";
  for (const Stated& s : fact.stated) {
    if (out.back() != '[') out += ',';
    out += '{';
    string_field(out, "value", s.value);
    string_field(out, "path", s.source.path);
    count_field(out, "offset", s.source.offset);
    out += '}';
  }
  out += "]}";
}

}  // namespace

// The block's sections come in a fixed order: file, layout, photo, each track, cover art,
// chapters, recorded, health. Lines for values that are unknown or absent are mostly skipped.
void write_summary_text(std::string& out, const Summary& summary) {
  out += "file " + summary.path + "\n";
  // For an unreadable file, only the path and the health line are written.
  if (summary.error) {
    line(out, "health", summary.health);
    return;
  }
  line(out, "kind", kind_of(summary));
  if (summary.brands) {
    // "qt  " reads as qt: the spaces that pad a brand to four bytes are left out here.
    std::vector<std::string> compatible;
    // The same padding is trimmed from each compatible brand, giving e.g. "isom (minor 512),
    // compatible isom, iso2, mp41".
    for (const std::string& brand : summary.compatible) compatible.push_back(unpadded(brand));
    std::string brands = unpadded(summary.major) + " (minor " + std::to_string(summary.minor) + ")";
    if (!compatible.empty()) brands += ", compatible " + joined(compatible, ", ");
    line(out, "brands", brands, {*summary.brands});
  }
  line(out, "size", std::to_string(summary.size) + " bytes");
  const auto duration = duration_of(summary);
  // The duration line lists every box it was taken from: mvhd, or mehd or the fragments.
  if (duration) line(out, "duration", clock_text(duration->seconds), duration->sources);
  // The bitrate line exists only when a positive duration does, so a file with no duration has
  // none.
  if (const auto bits = bitrate_of(summary)) line(out, "bitrate", kbps(*bits));

  out += "layout\n";
  // summary.moov is dereferenced whenever streamable() gives a value. When no answer comes back,
  // the line says "none".
  if (const auto ahead = streamable(summary)) {
    std::vector<Source> sources{*summary.moov};
    if (summary.first_mdat) sources.push_back(*summary.first_mdat);
    line(out, "moov", *ahead ? "before the media: plays while it downloads"
                             : "after the media: the player must seek to the end first",
         sources);
  } else {
    line(out, "moov", "none");
  }
  if (summary.fragments > 0) {
    // A positive fragment count dereferences first_moof, so the collector is expected to set it
    // with the first fragment it counts.
    line(out, "fragmented", std::to_string(summary.fragments) + " fragments",
         {*summary.first_moof});
  } else {
    line(out, "fragmented", "no");
  }
  if (!summary.sidx.empty()) line(out, "sidx", std::to_string(summary.sidx.size()), summary.sidx);
  if (summary.mfra) line(out, "mfra", "present", {*summary.mfra});
  // The padding and media lines are written even at 0 bytes.
  line(out, "padding", std::to_string(summary.padding_bytes) + " bytes", summary.padding);
  line(out, "media", std::to_string(summary.media_bytes) + " bytes, " + share(summary) + "% of the file");

  if (summary.photo) {
    const PhotoSummary& p = *summary.photo;
    out += "photo\n";
    // A primary of 0 means no primary image was found, so the line is skipped. An empty codec_at
    // path means there is no codec source to add.
    if (p.primary != 0) {
      std::vector<Source> sources{p.primary_at};
      if (!p.codec_at.path.empty()) sources.push_back(p.codec_at);
      if (p.rotation_at) sources.push_back(*p.rotation_at);
      line(out, "primary", "item " + std::to_string(p.primary) + ", " + std::to_string(p.width) + "x" +
                               std::to_string(p.height) +
                               (p.codec_string.empty() ? "" : ", " + p.codec_string) +
                               ", rotation " + std::to_string(p.rotation),
           sources);
    }
    line(out, "images", std::to_string(p.images) + " (thumbnails " + std::to_string(p.thumbnails) +
                            ", auxiliary " + std::to_string(p.auxiliary) + ", grids " +
                            std::to_string(p.grids) + ")");
    if (!p.exif.empty()) line(out, "exif", std::to_string(p.exif.size()), p.exif);
    if (!p.xmp.empty()) line(out, "xmp", std::to_string(p.xmp.size()), p.xmp);
  }
  for (const TrackSummary& track : summary.tracks) {
    // The heading looks like "track 1: video "name"  [path @ offset]". The decoder's kind is used
    // when known, else the raw handler type.
    out += "track " + std::to_string(track.id) + ": " + (track.kind.empty() ? track.handler : track.kind);
    if (!track.handler_name.empty()) out += " \"" + shown(track.handler_name) + "\"";
    out += where({track.tkhd}) + "\n";
    if (!track.codec_string.empty()) {
      // When the codec name is empty or equal to the codec string, the string is written once
      // rather than twice.
      std::string codec = track.codec_name.empty() || track.codec_name == track.codec_string
                              ? track.codec_string
                              : track.codec_name + ", " + track.codec_string;
      // The source is the codec configuration box when one was read, else the sample entry.
      line(out, "codec", codec, {track.config.path.empty() ? track.entry : track.config});
    }
    if (visual(track)) {
      std::string size = std::to_string(track.width) + "x" + std::to_string(track.height) +
                         " coded, " + display_size(track) + " displayed";
      // h_spacing 0 means no pasp box was seen. Square pixels (equal spacings) add nothing either.
      if (track.h_spacing != 0 && track.h_spacing != track.v_spacing) {
        size += ", pixel aspect " + std::to_string(track.h_spacing) + ":" + std::to_string(track.v_spacing);
      }
      size += ", rotation " + std::to_string(track.rotation);
      if (track.mirror) size += ", mirrored";
      if (track.bit_depth != 0) size += ", " + std::to_string(track.bit_depth) + "-bit";
      line(out, "size", size, {track.entry, track.tkhd});
      if (const auto rate = frame_rate(track)) {
        // The fragment wording and source apply only to an average-only rate of a track with
        // samples in fragments. Otherwise the rate is credited to the stts.
        const bool fragments = !rate->bounded() && track.fragment_samples != 0 && summary.first_moof;
        line(out, "frame rate", fps(*rate, fragments), {fragments ? *summary.first_moof : track.stts});
      }
    }
    if (track.handler == "soun") {
      // "channel" is singular only for exactly 1, so 0 reads "0 channels". The bit depth is added
      // only when known.
      line(out, "audio", std::to_string(track.channels) + (track.channels == 1 ? " channel, " : " channels, ") +
                             std::to_string(track.sample_rate) + " Hz" +
                             (track.bit_depth != 0 ? ", " + std::to_string(track.bit_depth) + "-bit" : ""),
           {track.entry});
    }
    // The sample count cites the stts when table times were summed, and the first moof when
    // fragments added samples. With neither, the line has no brackets.
    std::vector<Source> counted;
    if (track.times) counted.push_back(track.stts);
    if (track.fragment_samples != 0 && summary.first_moof) counted.push_back(*summary.first_moof);
    line(out, "samples", std::to_string(sample_count(track)), counted);
    if (const auto seconds = track_seconds(track, summary.movie_timescale)) {
      // The tkhd is credited when both its duration and the movie timescale are nonzero, in line
      // with track_seconds using them. Otherwise the mdhd is credited.
      line(out, "duration", clock_text(*seconds),
           {track.presentation_duration != 0 && summary.movie_timescale != 0 ? track.tkhd : track.mdhd});
    }
    if (const auto bits = track_bitrate(track)) {
      // The stsz is credited when sample sizes were summed, else the mdhd.
      line(out, "bitrate", kbps(*bits), {track.sizes ? track.stsz : track.mdhd});
    }
    if (!track.language.empty()) line(out, "language", track.language, {track.mdhd});
    if (track.colour) {
      // Semicolons between the three: a name may hold a comma ("BT.2020, BT.2100").
      line(out, "colour", "primaries " + track.primaries + "; transfer " + track.transfer + "; matrix " +
                              track.matrix,
           {*track.colour});
    }
    if (!track.hdr.empty()) line(out, "hdr", "metadata present", track.hdr);
    if (track.protection) {
      line(out, "encrypted", track.scheme + (track.key_id.empty() ? "" : ", key " + track.key_id),
           {*track.protection});
    }
    // Each part needs its own timescale to be nonzero. A delay of 1500 at a movie timescale of
    // 1000 gives "starts 1.5 s late". A start of 1024 at a media timescale of 48000 gives "shows
    // its media from 0.021333 s". When neither part can be written, no line appears.
    if (track.edits && (track.edit_delay != 0 || track.edit_start != 0)) {
      std::string edit;
      if (track.edit_delay != 0 && summary.movie_timescale != 0) {
        edit = "starts " + number_text(static_cast<double>(track.edit_delay) /
                                       static_cast<double>(summary.movie_timescale), 6) + " s late";
      }
      if (track.edit_start != 0 && track.timescale != 0) {
        if (!edit.empty()) edit += ", ";
        edit += "shows its media from " + number_text(static_cast<double>(track.edit_start) /
                                                      static_cast<double>(track.timescale), 6) + " s";
      }
      if (!edit.empty()) line(out, "edit list", edit, {*track.edits});
    }
    // The enabled line is written for every track, with tkhd as its source.
    line(out, "enabled", track.enabled ? "yes" : "no", {track.tkhd});
  }

  if (summary.cover_art != 0) {
    // One line for every covr image, e.g. "1 (JPEG 16x8)", with every cover's source.
    line(out, "cover art", std::to_string(summary.cover_art) + " (" + joined(summary.cover_formats, ", ") + ")",
         summary.covers);
  }
  if (summary.chapter_list) {
    line(out, "chapters", std::to_string(summary.chapters), {*summary.chapter_list});
    // Marks are numbered from 1 in order. The count above can come from a chapter track's samples
    // while the marks come only from the chpl, so there can be fewer marks than the count.
    for (std::size_t i = 0; i < summary.chapter_marks.size(); ++i) {
      const Summary::Chapter& chapter = summary.chapter_marks[i];
      line(out, "chapter " + std::to_string(i + 1), chapter.start + " " + chapter.title);
    }
  }
  out += "recorded\n";
  // Facts come in a fixed order, and empty ones write nothing, so this section can be a bare
  // heading.
  fact_line(out, "created", summary.created);
  fact_line(out, "make", summary.make);
  fact_line(out, "model", summary.model);
  fact_line(out, "software", summary.software);
  fact_line(out, "lens", summary.lens);
  fact_line(out, "position", summary.position);
  fact_line(out, "title", summary.title);
  fact_line(out, "artist", summary.artist);
  fact_line(out, "album", summary.album);
  fact_line(out, "date", summary.date);
  fact_line(out, "genre", summary.genre);
  fact_line(out, "comment", summary.comment);
  fact_line(out, "encoder", summary.encoder);
  // Health closes the block at column 0 and is written as is, without going through line().
  out += "health: " + summary.health + "\n";
}

// Writes one JSON object on a single line ending in "\n". Fields come in a fixed order, and an
// unreadable file gets only path, kind and health.
void write_summary_json(std::string& out, const Summary& summary) {
  out += "{\"record\":\"summary\"";
  string_field(out, "path", summary.path);
  string_field(out, "kind", kind_of(summary));
  if (summary.error) {
    string_field(out, "health", summary.health);
    out += "}\n";
    return;
  }
  count_field(out, "size", summary.size);
  // Unlike the text block, the brands are written with their padding spaces kept.
  if (summary.brands) {
    key(out, "brands");
    out += '{';
    string_field(out, "major", summary.major);
    count_field(out, "minor", summary.minor);
    key(out, "compatible");
    out += '[';
    for (const std::string& b : summary.compatible) {
      if (out.back() != '[') out += ',';
      string(out, b);
    }
    out += ']';
    sources_field(out, {*summary.brands});
    out += '}';
  }
  if (const auto duration = duration_of(summary)) {
    key(out, "duration");
    out += '{';
    number_field(out, "seconds", duration->seconds);
    sources_field(out, duration->sources);
    out += '}';
  }
  if (const auto bits = bitrate_of(summary)) number_field(out, "bitrate", *bits);
  key(out, "layout");
  out += '{';
  key(out, "streamable");
  const auto ahead = streamable(summary);
  // streamable is null when no answer can be given, else true or false.
  out += ahead ? (*ahead ? "true" : "false") : "null";
  count_field(out, "fragments", summary.fragments);
  // The layout's sources are gathered in this order: moov, first mdat, first moof, each sidx,
  // mfra, then each padding box.
  std::vector<Source> layout_sources;
  if (summary.moov) layout_sources.push_back(*summary.moov);
  if (summary.first_mdat) layout_sources.push_back(*summary.first_mdat);
  if (summary.first_moof) layout_sources.push_back(*summary.first_moof);
  for (const Source& s : summary.sidx) layout_sources.push_back(s);
  if (summary.mfra) layout_sources.push_back(*summary.mfra);
  count_field(out, "sidx", summary.sidx.size());
  key(out, "mfra");
  out += summary.mfra ? "true" : "false";
  count_field(out, "padding_bytes", summary.padding_bytes);
  count_field(out, "media_bytes", summary.media_bytes);
  // media_share is a fraction from 0 to 1, where the text block gives a percentage: 900 of 1000
  // bytes is 0.9 here and "90" there.
  number_field(out, "media_share",
               summary.size == 0 ? 0.0 : static_cast<double>(summary.media_bytes) / static_cast<double>(summary.size));
  for (const Source& s : summary.padding) layout_sources.push_back(s);
  sources_field(out, layout_sources);
  out += '}';
  if (summary.photo) {
    const PhotoSummary& p = *summary.photo;
    key(out, "photo");
    out += '{';
    // Every photo field is written. primary is 0 and the sizes are 0 when no primary image was
    // found.
    count_field(out, "primary", p.primary);
    count_field(out, "width", p.width);
    count_field(out, "height", p.height);
    string_field(out, "codec_string", p.codec_string);
    count_field(out, "rotation", p.rotation);
    count_field(out, "images", p.images);
    count_field(out, "thumbnails", p.thumbnails);
    count_field(out, "auxiliary", p.auxiliary);
    count_field(out, "grids", p.grids);
    key(out, "exif");
    out += '[';
    for (const Source& s : p.exif) {
      if (out.back() != '[') out += ',';
      source_object(out, s);
    }
    out += ']';
    key(out, "xmp");
    out += '[';
    for (const Source& s : p.xmp) {
      if (out.back() != '[') out += ',';
      source_object(out, s);
    }
    out += ']';
    std::vector<Source> sources;
    if (p.primary != 0) sources.push_back(p.primary_at);
    if (!p.codec_at.path.empty()) sources.push_back(p.codec_at);
    if (p.rotation_at) sources.push_back(*p.rotation_at);
    sources_field(out, sources);
    out += '}';
  }
  // The tracks array is always present; a file without tracks gets [].
  key(out, "tracks");
  out += '[';
  for (const TrackSummary& track : summary.tracks) {
    if (out.back() != '[') out += ',';
    out += '{';
    count_field(out, "id", track.id);
    string_field(out, "kind", track.kind.empty() ? track.handler : track.kind);
    string_field(out, "handler", track.handler);
    string_field(out, "handler_name", track.handler_name);
    string_field(out, "codec", track.codec_name);
    string_field(out, "codec_string", track.codec_string);
    if (!track.profile.empty()) string_field(out, "profile", track.profile);
    if (!track.level.empty()) string_field(out, "level", track.level);
    if (track.bit_depth != 0) count_field(out, "bit_depth", track.bit_depth);
    if (visual(track)) {
      count_field(out, "width", track.width);
      count_field(out, "height", track.height);
      number_field(out, "display_width", track.display_width);
      number_field(out, "display_height", track.display_height);
      // The pixel aspect is written as h_spacing over v_spacing, so 4:3 becomes 1.333333. It
      // appears whenever both are nonzero, square pixels included, unlike the text block.
      if (track.h_spacing != 0 && track.v_spacing != 0) {
        number_field(out, "pixel_aspect", static_cast<double>(track.h_spacing) / static_cast<double>(track.v_spacing));
      }
      count_field(out, "rotation", track.rotation);
      key(out, "mirror");
      out += track.mirror ? "true" : "false";
      if (const auto rate = frame_rate(track)) {
        key(out, "frame_rate");
        out += '{';
        key(out, "constant");
        out += rate->constant() ? "true" : "false";
        number_field(out, "average", rate->average);
        // Minimum and maximum appear only when known; an average-only rate has just
        // "constant":false and "average".
        if (rate->bounded()) {
          number_field(out, "minimum", rate->minimum);
          number_field(out, "maximum", rate->maximum);
        }
        out += '}';
      }
    }
    if (track.handler == "soun") {
      count_field(out, "channels", track.channels);
      count_field(out, "sample_rate", track.sample_rate);
    }
    count_field(out, "samples", sample_count(track));
    if (const auto seconds = track_seconds(track, summary.movie_timescale)) {
      number_field(out, "duration", *seconds);
    }
    if (const auto seconds = media_seconds(track)) number_field(out, "media_duration", *seconds);
    if (const auto bits = track_bitrate(track)) number_field(out, "bitrate", *bits);
    // language is always written, possibly as "".
    string_field(out, "language", track.language);
    if (track.colour) {
      key(out, "colour");
      out += '{';
      string_field(out, "primaries", track.primaries);
      string_field(out, "transfer", track.transfer);
      string_field(out, "matrix", track.matrix);
      sources_field(out, {*track.colour});
      out += '}';
    }
    if (!track.hdr.empty()) {
      key(out, "hdr");
      // The hdr object holds only the sources of the HDR boxes found.
      out += "{";
      sources_field(out, track.hdr);
      out += '}';
    }
    if (track.protection) {
      key(out, "encryption");
      out += '{';
      string_field(out, "scheme", track.scheme);
      if (!track.key_id.empty()) string_field(out, "key_id", track.key_id);
      sources_field(out, {*track.protection});
      out += '}';
    }
    if (track.edits && track.edit_delay != 0 && summary.movie_timescale != 0) {
      number_field(out, "edit_delay",
                   static_cast<double>(track.edit_delay) / static_cast<double>(summary.movie_timescale));
    }
    // Only a positive edit_start is written here, while the text block writes any nonzero one.
    if (track.edits && track.edit_start > 0 && track.timescale != 0) {
      number_field(out, "edit_start", static_cast<double>(track.edit_start) / static_cast<double>(track.timescale));
    }
    key(out, "enabled");
    out += track.enabled ? "true" : "false";
    // tkhd, mdhd, hdlr and the sample entry are always listed; one that was never read shows an
    // empty path and offset 0.
    std::vector<Source> sources{track.tkhd, track.mdhd, track.hdlr, track.entry};
    if (!track.config.path.empty()) sources.push_back(track.config);
    if (track.times) sources.push_back(track.stts);
    if (track.sizes) sources.push_back(track.stsz);
    sources_field(out, sources);
    out += '}';
  }
  out += ']';
  if (summary.cover_art != 0) {
    key(out, "cover_art");
    out += '{';
    count_field(out, "count", summary.cover_art);
    key(out, "formats");
    out += '[';
    for (const std::string& f : summary.cover_formats) {
      if (out.back() != '[') out += ',';
      string(out, f);
    }
    out += ']';
    sources_field(out, summary.covers);
    out += '}';
  }
  if (summary.chapter_list) {
    key(out, "chapters");
    out += '{';
    count_field(out, "count", summary.chapters);
    key(out, "list");
    out += '[';
    for (const Summary::Chapter& chapter : summary.chapter_marks) {
      if (out.back() != '[') out += ',';
      out += '{';
      string_field(out, "start", chapter.start);
      string_field(out, "title", chapter.title);
      out += '}';
    }
    out += ']';
    sources_field(out, {*summary.chapter_list});
    out += '}';
  }
  key(out, "recorded");
  out += '{';
  fact_field(out, "created", summary.created);
  fact_field(out, "make", summary.make);
  fact_field(out, "model", summary.model);
  fact_field(out, "software", summary.software);
  fact_field(out, "lens", summary.lens);
  // latitude and longitude are dereferenced whenever a position was stated, so both are expected
  // to be set along with it.
  if (!summary.position.empty()) {
    fact_field(out, "position", summary.position);
    number_field(out, "latitude", *summary.latitude);
    number_field(out, "longitude", *summary.longitude);
    // Metres to the millimetre, as the block and the CSV write them (a 16.16
    // altitude has no more).
    if (summary.altitude) {
      // Altitude is written with three decimals, not the six of number_field.
      key(out, "altitude");
      out += number_text(*summary.altitude, 3);
    }
  }
  fact_field(out, "title", summary.title);
  fact_field(out, "artist", summary.artist);
  fact_field(out, "album", summary.album);
  fact_field(out, "date", summary.date);
  fact_field(out, "genre", summary.genre);
  fact_field(out, "comment", summary.comment);
  fact_field(out, "encoder", summary.encoder);
  out += '}';
  string_field(out, "health", summary.health);
  out += "}\n";
}

namespace {
// The order of these names fixes the cell indices in write_summary_csv_row: 27 columns, 0 to 26,
// with path first and health last.
constexpr std::string_view CSV_COLUMNS[] = {
    "path", "kind", "size", "duration", "bitrate", "streamable", "fragmented", "video_codec",
    "width", "height", "display_width", "display_height", "rotation", "frame_rate",
    "audio_codec", "channels", "sample_rate", "created", "make", "model", "latitude",
    "longitude", "altitude", "title", "artist", "album", "health"};

// Only the first store's value reaches the CSV, so a disagreement between stores does not show
// there.
std::string first(const Fact& fact) { return fact.empty() ? "" : fact.stated.front().value; }
}  // namespace

std::string csv_field(std::string_view text) {
  // A field with no comma, quote, CR or LF passes unchanged. a,b becomes "a,b" in quotes, and say
  // "hi" becomes "say ""hi""" in quotes.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// No column name needs quoting, so the names are joined as they are. Rows end in CRLF, as RFC 4180
// has them.
void write_summary_csv_header(std::string& out) {
  std::string row;
  for (std::string_view column : CSV_COLUMNS) {
    if (!row.empty()) row += ',';
    row += column;
  }
  out += row + "\r\n";
}

void write_summary_csv_row(std::string& out, const Summary& summary) {
  // Cells start empty, so any value that is unknown or not applicable stays an empty field.
  std::vector<std::string> cells(std::size(CSV_COLUMNS));
  cells[0] = summary.path;
  cells[1] = kind_of(summary);
  // Path, kind and health are filled before the error test, so an unreadable file still gets them
  // in its row.
  cells[26] = summary.health;
  if (!summary.error) {
    cells[2] = std::to_string(summary.size);
    if (const auto d = duration_of(summary)) cells[3] = number_text(d->seconds, 3);
    if (const auto b = bitrate_of(summary)) cells[4] = number_text(*b, 0);
    if (const auto s = streamable(summary)) cells[5] = *s ? "true" : "false";
    cells[6] = summary.fragments > 0 ? "true" : "false";
    // The picture columns come from the first video track. A photo's primary image is used only
    // when there is no video track, and it fills the display size with its coded size.
    if (const TrackSummary* v = first_track(summary, "vide")) {
      cells[7] = v->codec_string;
      cells[8] = std::to_string(v->width);
      cells[9] = std::to_string(v->height);
      cells[10] = number_text(v->display_width, 2);
      cells[11] = number_text(v->display_height, 2);
      cells[12] = std::to_string(v->rotation);
      // Only the average frame rate goes into the CSV.
      if (const auto r = frame_rate(*v)) cells[13] = number_text(r->average, 3);
    } else if (summary.photo && summary.photo->primary != 0) {
      // A photo: its primary image in the picture's columns.
      const PhotoSummary& p = *summary.photo;
      cells[7] = p.codec_string;
      cells[8] = cells[10] = std::to_string(p.width);
      cells[9] = cells[11] = std::to_string(p.height);
      cells[12] = std::to_string(p.rotation);
    }
    // The audio columns come from the first sound track.
    if (const TrackSummary* a = first_track(summary, "soun")) {
      cells[14] = a->codec_string;
      cells[15] = std::to_string(a->channels);
      cells[16] = std::to_string(a->sample_rate);
    }
    cells[17] = first(summary.created);
    cells[18] = first(summary.make);
    cells[19] = first(summary.model);
    // Coordinates get six decimals and altitude three, matching the JSON record.
    if (summary.latitude) cells[20] = number_text(*summary.latitude, 6);
    if (summary.longitude) cells[21] = number_text(*summary.longitude, 6);
    if (summary.altitude) cells[22] = number_text(*summary.altitude, 3);
    cells[23] = first(summary.title);
    cells[24] = first(summary.artist);
    cells[25] = first(summary.album);
  }
  std::string row;
  // Every cell goes through csv_field, so commas and quotes in the file's own text cannot shift
  // the columns.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += ',';
    row += csv_field(cells[i]);
  }
  out += row + "\r\n";
}

}  // namespace boxwalk

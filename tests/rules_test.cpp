// rules_test.cpp: the conformance rules of --check. Each case takes a file a
// real writer made (tests/data), changes the few bytes that break one rule, and
// expects that rule at the offset of the box that breaks it, and no error from
// any other rule; the files as the writers made them break no rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "check/check.h"
#include "print/json_printer.h"
#include "print/text_printer.h"
#include "mp4_bytes.h"
#include "listing/file_listing.h"

namespace boxwalk {
namespace {

using test::ByteVec;

ByteVec fixture(const std::string& name) {
  std::ifstream in(std::string(BOXWALK_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
  ByteVec bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

std::uint32_t u32_at(const ByteVec& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3));
}

void put32(ByteVec& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void put16(ByteVec& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}

// The offset of the `nth` (from 0) box of `type` found by following box
// headers from `start`: each box of a path is looked for inside the one
// before, the boxes between them passed over or opened when `type` is not
// found at their level. Boxes in sample entries are found by their type's bytes
// after the entry's fixed fields, which the path cannot name.
std::size_t find_box(const ByteVec& b, std::string_view type, std::size_t nth = 0) {
  std::size_t seen = 0;
  for (std::size_t at = 4; at + 4 <= b.size(); ++at) {
    if (std::equal(type.begin(), type.end(), b.begin() + static_cast<std::ptrdiff_t>(at))) {
      const std::uint32_t size = u32_at(b, at - 4);
      if (size >= 8 && at - 4 + size <= b.size() && seen++ == nth) return at - 4;
    }
  }
  ADD_FAILURE() << "no " << type << " #" << nth;
  return 0;
}

// The offset of the first copy of `text` (bytes, as "\xA9" "day") in the file.
std::size_t find_text(const ByteVec& b, std::string_view text) {
  const auto at = std::search(b.begin(), b.end(), text.begin(), text.end(),
                              [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
  if (at == b.end()) ADD_FAILURE() << "no " << text;
  return static_cast<std::size_t>(at - b.begin());
}

void rename(ByteVec& b, std::size_t box, std::string_view type) {
  std::copy(type.begin(), type.end(), b.begin() + static_cast<std::ptrdiff_t>(box + 4));
}

// Takes the data offset out of a trun (flag 0x000001 and its 4 bytes), the
// boxes that hold it (its traf and the moof) 4 bytes shorter; the mfra, whose
// offsets of the later moofs no longer hold, is made free space.
void drop_data_offset(ByteVec& b, std::size_t moof, std::size_t traf, std::size_t trun) {
  ASSERT_EQ(b.at(trun + 11) & 1, 1);
  b.at(trun + 11) &= 0xFE;
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(trun + 16), b.begin() + static_cast<std::ptrdiff_t>(trun + 20));
  for (const std::size_t box : {moof, traf, trun}) put32(b, box, u32_at(b, box) - 4);
  rename(b, find_box(b, "mfra"), "free");
}

Verdict verdict_of(const ByteVec& bytes) {
  CheckRecorder recorder;
  MemorySource source(Bytes(bytes.data(), bytes.size()));
  const AfterWalk tables = [&recorder](ByteSource& file) { recorder.read_tables(file); };
  EXPECT_EQ(list_source("case.mp4", source, recorder, Mode::all, &tables).outcome, ListResult::Outcome::listed);
  return recorder.take();
}

std::string listed(const Verdict& verdict) {
  std::string out;
  for (const Finding& f : verdict.findings) {
    out += std::string(severity_name(f.severity)) + " " + std::string(f.rule) + " @ " +
           std::to_string(f.offset) + ": " + f.message + "\n";
  }
  return out;
}

struct Case {
  std::string_view rule;
  Severity severity;
  std::string_view base;  // under tests/data
  // Breaks the rule in `bytes`; returns the offset the finding must name.
  std::function<std::size_t(ByteVec& bytes)> breaks;
};

// Full-box payload offsets below: a box's header is 8 bytes, a full box's
// version and flags 4 more.
const Case CASES[] = {
    {"structure.ftyp_first", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       // The free box after the moov claims to be the ftyp, the ftyp to be free space.
       rename(b, 0, "free");
       const std::size_t free = find_box(b, "free", 1);
       rename(b, free, "ftyp");
       return free;
     }},
    {"structure.movie", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "moov"), "xoov");
       return 0;
     }},
    {"structure.placement", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t url = find_box(b, "url ");
       rename(b, url, "trex");  // a trex inside dref
       return url;
     }},
    {"structure.required", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "stsc"), "free");
       return find_box(b, "stbl");
     }},
    {"structure.once", Severity::error, "tracks/h264_aac.mp4",
     [](ByteVec& b) {
       // A copy of the mvhd after it; the moov, last in the file, grows by it.
       const std::size_t moov = find_box(b, "moov");
       const std::size_t mvhd = find_box(b, "mvhd");
       const std::size_t size = u32_at(b, mvhd);
       const ByteVec copy(b.begin() + static_cast<std::ptrdiff_t>(mvhd),
                          b.begin() + static_cast<std::ptrdiff_t>(mvhd + size));
       b.insert(b.begin() + static_cast<std::ptrdiff_t>(mvhd + size), copy.begin(), copy.end());
       put32(b, moov, u32_at(b, moov) + static_cast<std::uint32_t>(size));
       return mvhd + size;
     }},
    {"tables.entry_count", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stts = find_box(b, "stts");
       put32(b, stts + 12, 2);  // two entries in the bytes of one
       return stts;
     }},
    {"tables.sample_count", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stsz = find_box(b, "stsz");
       put32(b, stsz + 16, u32_at(b, stsz + 16) - 1);  // counts one sample fewer
       return stsz;
     }},
    {"tables.composition_count", Severity::error, "tracks/h264_aac.mp4",
     [](ByteVec& b) {
       const std::size_t ctts = find_box(b, "ctts");
       put32(b, ctts + 16, u32_at(b, ctts + 16) + 1);
       return ctts;
     }},
    {"tables.stsc_chunks", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stsc = find_box(b, "stsc");
       put32(b, stsc + 16, 2);  // the first entry begins at chunk 2
       return stsc;
     }},
    {"tables.sync_samples", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stss = find_box(b, "stss");
       put32(b, stss + 16, 3);  // the track has 2 samples
       return stss;
     }},
    {"tables.chunk_in_file", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stco = find_box(b, "stco");
       put32(b, stco + 20, static_cast<std::uint32_t>(b.size()));
       return stco;
     }},
    {"tables.chunk_in_mdat", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stco = find_box(b, "stco");
       put32(b, stco + 16, 100);  // inside the moov
       return stco;
     }},
    {"tables.chunk_in_mdat", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t stsz = find_box(b, "stsz", 1);  // the sound track's 3 sizes
       put32(b, stsz + 28, u32_at(b, stsz + 28) + 1000);  // its last chunk ends past the mdat
       return find_box(b, "stco", 1);
     }},
    {"tables.chunk_overlap", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t video = find_box(b, "stco");
       const std::size_t sound = find_box(b, "stco", 1);
       put32(b, sound + 16, u32_at(b, video + 16));  // the first sound chunk where the first video chunk is
       return sound;
     }},
    {"layout.interleave", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t mdhd = find_box(b, "mdhd", 1);
       put32(b, mdhd + 20, 100);  // the sound's 1024-tick samples last 10.24 s, not 0.128 s
       return find_box(b, "stco", 1);
     }},
    {"tables.media_duration", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t mdhd = find_box(b, "mdhd");
       put32(b, mdhd + 24, u32_at(b, mdhd + 24) + 1);
       return mdhd;
     }},
    {"tables.edit_duration", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t tkhd = find_box(b, "tkhd");
       put32(b, tkhd + 28, u32_at(b, tkhd + 28) - 2);  // the edits last 2 ticks longer
       return tkhd;
     }},
    {"tables.movie_duration", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t mvhd = find_box(b, "mvhd");
       put32(b, mvhd + 24, u32_at(b, mvhd + 24) - 1);
       return mvhd;
     }},
    {"tables.timescale", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t mdhd = find_box(b, "mdhd", 1);
       put32(b, mdhd + 20, 0);
       return mdhd;
     }},
    {"tables.data_reference", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t entry = find_box(b, "mp4a");
       put16(b, entry + 14, 2);  // dref has 1 entry
       return entry;
     }},
    {"tracks.id", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t tkhd = find_box(b, "tkhd", 1);
       put32(b, tkhd + 20, 1);
       return tkhd;
     }},
    {"tracks.next_id", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       put32(b, find_box(b, "mvhd") + 8 + 96, 2);  // track 2 is in use
       return find_box(b, "tkhd", 1);
     }},
    {"tracks.reference", Severity::error, "real/ffmpeg_chapters.m4a",
     [](ByteVec& b) {
       const std::size_t chap = find_box(b, "chap");
       put32(b, chap + 8, 9);
       return chap;
     }},
    {"tracks.audio_timescale", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t mdhd = find_box(b, "mdhd", 1);
       put32(b, mdhd + 20, 8001);  // the sound is sampled at 8000 Hz
       return mdhd;
     }},
    {"tracks.handler_entry", Severity::error, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "hdlr") + 12, "soun");  // the video track's handler
       return find_box(b, "mp4v");
     }},
    {"tracks.codec_config", Severity::error, "tracks/h264_aac.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "avcC"), "xvcC");
       return find_box(b, "avc1");
     }},
    {"layout.moov_after_media", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       // ftyp moov free mdat becomes ftyp free mdat moov, the chunk offsets moved with the media.
       const std::size_t moov = find_box(b, "moov");
       const std::size_t moov_end = moov + u32_at(b, moov);
       const ByteVec moved(b.begin() + static_cast<std::ptrdiff_t>(moov),
                           b.begin() + static_cast<std::ptrdiff_t>(moov_end));
       b.erase(b.begin() + static_cast<std::ptrdiff_t>(moov), b.begin() + static_cast<std::ptrdiff_t>(moov_end));
       const std::size_t at = b.size();
       b.insert(b.end(), moved.begin(), moved.end());
       for (std::size_t n = 0; n < 2; ++n) {
         const std::size_t stco = find_box(b, "stco", n);
         for (std::size_t i = 0; i < u32_at(b, stco + 12); ++i) {
           const std::size_t entry = stco + 16 + 4 * i;
           put32(b, entry, u32_at(b, entry) - static_cast<std::uint32_t>(moved.size()));
         }
       }
       return at;
     }},
    {"layout.unreferenced_media", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       const std::size_t end = b.size();
       const ByteVec mdat = test::box("mdat", test::repeat(7, 16));
       b.insert(b.end(), mdat.begin(), mdat.end());
       return end;
     }},
    {"layout.padding", Severity::warning, "real/ffmpeg_faststart.mp4",
     [](ByteVec& b) {
       // Told at the first free box, 8 bytes after the moov.
       const ByteVec free = test::box("free", test::repeat(0, 70000));
       b.insert(b.end(), free.begin(), free.end());
       return find_box(b, "free");
     }},
    {"fragments.mvex", Severity::error, "tracks/fragmented.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "mvex"), "free");
       return find_box(b, "moof");
     }},
    {"fragments.trex", Severity::error, "tracks/fragmented.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "trex", 1), "free");
       return find_box(b, "trak", 1);
     }},
    {"fragments.sequence", Severity::error, "tracks/fragmented.mp4",
     [](ByteVec& b) {
       const std::size_t mfhd = find_box(b, "mfhd", 1);
       put32(b, mfhd + 12, 1);
       return mfhd;
     }},
    {"fragments.decode_time", Severity::warning, "tracks/fragmented.mp4",
     [](ByteVec& b) {
       const std::size_t tfdt = find_box(b, "tfdt", 2);  // track 1's second
       put32(b, tfdt + 16, u32_at(b, tfdt + 16) + 1);
       return tfdt;
     }},
    {"fragments.run_data", Severity::error, "tracks/fragmented.mp4",
     [](ByteVec& b) {
       const std::size_t trun = find_box(b, "trun");
       put32(b, trun + 16, u32_at(b, trun + 16) + 100000);
       return trun;
     }},
    {"fragments.run_data", Severity::error, "tracks/fragmented.mp4",
     [](ByteVec& b) {
       // Without a data offset the run starts at its base, the moof.
       const std::size_t trun = find_box(b, "trun");
       drop_data_offset(b, find_box(b, "moof"), find_box(b, "traf"), trun);
       return trun;
     }},
    {"fragments.sidx", Severity::error, "tracks/fragmented_sidx.mp4",
     [](ByteVec& b) {
       const std::size_t sidx = find_box(b, "sidx");
       const std::size_t reference = sidx + 8 + 4 + 8 + (b.at(sidx + 8) == 0 ? 8 : 16) + 4;
       put32(b, reference, u32_at(b, reference) + 1);
       return sidx;
     }},
    {"fragments.tfra", Severity::error, "tracks/fragmented_sidx.mp4",
     [](ByteVec& b) {
       const std::size_t tfra = find_box(b, "tfra");
       const std::size_t entry = tfra + 24;
       const std::size_t moof = entry + (b.at(tfra + 8) == 1 ? 8 + 4 : 4);  // the low half of the offset
       put32(b, moof, u32_at(b, moof) + 1);
       return entry;
     }},
    {"fragments.mfro", Severity::error, "tracks/fragmented_sidx.mp4",
     [](ByteVec& b) {
       const std::size_t mfro = find_box(b, "mfro");
       put32(b, mfro + 12, u32_at(b, mfro + 12) + 1);
       return mfro;
     }},
    {"items.primary", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       const std::size_t pitm = find_box(b, "pitm");
       put16(b, pitm + 12, 9);
       return pitm;
     }},
    {"items.location", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put16(b, find_box(b, "iloc") + 16, 7);  // the first entry locates item 7, not 1
       return find_box(b, "infe");
     }},
    {"items.id", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       const std::size_t infe = find_box(b, "infe", 2);
       put16(b, infe + 12, 2);  // the XMP item takes the Exif item's ID
       put16(b, find_box(b, "cdsc", 1) + 8, 2);  // and its reference follows (iref v0: no version)
       return infe;
     }},
    {"items.property_index", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       const std::size_t ipma = find_box(b, "ipma");
       b.at(ipma + 8 + 4 + 4 + 2 + 1 + 3) = 0x89;  // the fourth association: property 9 of 4
       return ipma + 8 + 8;
     }},
    {"items.ispe", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       const std::size_t ipma = find_box(b, "ipma");
       b.at(ipma + 8 + 4 + 4 + 2 + 1 + 1) = 0x04;  // pixi in place of ispe
       return find_box(b, "infe");
     }},
    {"items.essential", Severity::warning, "real/avifenc.avif",
     [](ByteVec& b) {
       // The fourth property (an ICC colr), which item 1 takes as not essential,
       // becomes a rotation and free space.
       std::size_t property = find_box(b, "ipco") + 8;
       for (int i = 0; i < 3; ++i) property += u32_at(b, property);
       const std::uint32_t size = u32_at(b, property);
       const ByteVec irot = test::box("irot", {1});
       std::copy(irot.begin(), irot.end(), b.begin() + static_cast<std::ptrdiff_t>(property));
       put32(b, property + irot.size(), size - static_cast<std::uint32_t>(irot.size()));
       rename(b, property + irot.size(), "free");
       return find_box(b, "ipma") + 8 + 8;
     }},
    {"items.reference", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       const std::size_t cdsc = find_box(b, "cdsc");
       put16(b, cdsc + 12, 9);  // from item 2 (+8), one reference (+10), to item 9
       return cdsc;
     }},
    {"metadata.value", Severity::error, "real/ffmpeg_cover.m4a",
     [](ByteVec& b) {
       const std::size_t covr = find_box(b, "covr");
       b.at(covr + 8 + 16) = 0;  // the JPEG's first byte
       return covr;
     }},
    {"protection.scheme", Severity::error, "tracks/encrypted.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "schm"), "free");
       return find_box(b, "sinf");
     }},
    {"protection.auxiliary", Severity::error, "tracks/encrypted.mp4",
     [](ByteVec& b) {
       const std::size_t saiz = find_box(b, "saiz");  // default size 0, 5 samples
       put32(b, saiz + 13, 4);  // sizes for 4 samples of 5
       return saiz;
     }},
    {"protection.auxiliary", Severity::error, "tracks/encrypted.mp4",
     [](ByteVec& b) {
       const std::size_t senc = find_box(b, "senc", 1);  // 11 samples
       put32(b, senc + 12, 12);
       return senc;
     }},
    // The grid item's data (version, flags, rows and columns less one, width,
    // height) says 128 x 64 over 2 x 1 tiles of 64 x 64; one pixel more is too many.
    {"items.grid", Severity::error, "real/avifenc_grid.avif",
     [](ByteVec& b) {
       put16(b, 675 + 4, 129);
       return find_box(b, "infe");
     }},
    {"items.grid", Severity::error, "real/avifenc_grid.avif",
     [](ByteVec& b) {
       put16(b, 675 + 6, 65);
       return find_box(b, "infe");
     }},
    {"items.grid", Severity::error, "real/avifenc_grid.avif",
     [](ByteVec& b) {
       b.at(675 + 2) = 1;  // two rows of one column: its two tiles, 64 wide
       b.at(675 + 3) = 0;
       return find_box(b, "infe");
     }},
    // Two rows of two columns: four places for the two tiles dimg names.
    {"items.grid_tiles", Severity::error, "real/avifenc_grid.avif",
     [](ByteVec& b) {
       b.at(675 + 2) = 1;
       return find_box(b, "infe");
     }},
    // One row of one column: a place for one of the two.
    {"items.grid_tiles", Severity::error, "real/avifenc_grid.avif",
     [](ByteVec& b) {
       b.at(675 + 3) = 0;
       put16(b, 675 + 4, 64);  // 64 wide, so that one tile covers it
       return find_box(b, "infe");
     }},
    // heif-enc's Exif item (the second infe): its data begins with the offset
    // of the TIFF header (0), then the header: MM, 42, IFD0 at 8. IFD0 counts 11
    // entries; its ExifIFD pointer lies at 118 from the header, ExposureTime's
    // value offset at 222.
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put32(b, find_text(b, std::string_view("MM\0*", 4)) - 4, 700);  // past its 666 bytes
       return find_box(b, "infe", 1);
     }},
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       b.at(find_text(b, std::string_view("MM\0*", 4))) = 'X';
       return find_box(b, "infe", 1);
     }},
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put16(b, find_text(b, std::string_view("MM\0*", 4)) + 2, 43);
       return find_box(b, "infe", 1);
     }},
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put32(b, find_text(b, std::string_view("MM\0*", 4)) + 4, 661);  // one past where IFD0's count fits
       return find_box(b, "infe", 1);
     }},
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put16(b, find_text(b, std::string_view("MM\0*", 4)) + 8, 55);  // 55 entries and the next offset: 666 bytes
       return find_box(b, "infe", 1);
     }},
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put32(b, find_text(b, std::string_view("MM\0*", 4)) + 222, 655);  // 8 bytes at 655 of 662
       return find_box(b, "infe", 1);
     }},
    {"metadata.exif", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       put32(b, find_text(b, std::string_view("MM\0*", 4)) + 126, 8);  // the Exif IFD is IFD0 again
       return find_box(b, "infe", 1);
     }},
    // Its XMP item (the third infe), and exiftool's XMP_ box in a movie's udta.
    {"metadata.xmp", Severity::error, "real/heifenc.heic",
     [](ByteVec& b) {
       b.at(find_text(b, "<x:xmpmeta") + 1) = 'y';  // closed as x:xmpmeta
       return find_box(b, "infe", 2);
     }},
    {"metadata.xmp", Severity::error, "real/exiftool_udta_xmp.mov",
     [](ByteVec& b) {
       b.at(find_text(b, "</x:xmpmeta>") + 1) = '!';  // a declaration: x:xmpmeta is left open
       return find_box(b, "XMP_");
     }},
    {"metadata.xmp", Severity::error, "real/exiftool_udta_xmp.mov",
     [](ByteVec& b) {
       for (const std::string_view tag : {"<x:xmpmeta", "</x:xmpmeta", "<rdf:RDF", "</rdf:RDF"}) {
         b.at(find_text(b, tag) + tag.size() - 1) = 'X';  // x:xmpmetX, rdf:RDX: no packet to read
       }
       return find_box(b, "XMP_");
     }},
    {"metadata.xmp", Severity::error, "real/exiftool_udta_xmp.mov",
     [](ByteVec& b) {
       const std::size_t end = find_text(b, "</x:xmpmeta>") + 11;
       for (std::size_t i = end; i < b.size() && b.at(i) != '<'; ++i) b.at(i) = ' ';
       b.at(end) = ' ';  // the last tag does not end
       const std::size_t trailer = find_text(b, "<?xpacket end");
       std::fill(b.begin() + static_cast<std::ptrdiff_t>(trailer), b.begin() + static_cast<std::ptrdiff_t>(trailer + 19), ' ');
       return find_box(b, "XMP_");
     }},
    // Positions out of range: a Keys ISO 6709 text, a 3GPP loci's 16.16 numbers
    // (its name "Bethesda Terrace", NUL, role, longitude, latitude).
    {"metadata.location_range", Severity::warning, "real/ffmpeg_keys.mov",
     [](ByteVec& b) {
       const std::size_t text = find_text(b, "+48.8584+002.2945+035.000/");
       b.at(text + 1) = '9';  // +98.8584
       return text - 24;
     }},
    {"metadata.location_range", Severity::warning, "real/atomicparsley.3gp",
     [](ByteVec& b) {
       put32(b, find_text(b, "Bethesda Terrace") + 22, 0x005A0001);  // latitude 90 and a 65536th
       return find_box(b, "loci");
     }},
    {"metadata.location_range", Severity::warning, "real/atomicparsley.3gp",
     [](ByteVec& b) {
       put32(b, find_text(b, "Bethesda Terrace") + 18, 0xFF4BFFFF);  // longitude -180 and a 65536th
       return find_box(b, "loci");
     }},
    // A grid in the idat: 32 x 32 over one tile of 64 x 64, made 65 wide.
    {"items.grid", Severity::error, "real/heifenc_alpha.heic",
     [](ByteVec& b) {
       put16(b, find_box(b, "idat") + 8 + 4, 65);
       return find_box(b, "infe", 3);  // item 4, the grid
     }},
    {"metadata.date", Severity::warning, "real/atomicparsley.m4a",
     [](ByteVec& b) {
       const std::size_t day = find_text(b, "\xA9" "day") - 4;
       b.at(day + 24 + 2) = 'x';  // "20x4": item, data header, type, locale, then the text
       return day;
     }},
    {"metadata.date", Severity::warning, "real/exiftool_keys.mov",
     [](ByteVec& b) {
       const std::size_t text = find_text(b, "2024-01-02T04:04:05+0100");
       b.at(text + 10) = '_';  // between the date and the time
       return text - 24;
     }},
    {"metadata.location", Severity::warning, "real/ffmpeg_keys.mov",
     [](ByteVec& b) {
       const std::size_t text = find_text(b, "+48.8584+002.2945+035.000/");
       b.at(text) = '=';
       return text - 24;
     }},
    {"metadata.key_index", Severity::error, "real/exiftool_keys.mov",
     [](ByteVec& b) {
       // The creation date's item names its key by its type bytes.
       const std::size_t item = find_text(b, "2024-01-02T04:04:05+0100") - 24;
       put32(b, item + 4, 99);
       return item;
     }},
    {"metadata.key_index", Severity::error, "real/ffmpeg_keys.mov",
     [](ByteVec& b) {
       const std::size_t item = find_text(b, "+48.8584+002.2945+035.000/") - 24;
       put32(b, item + 4, 0);
       return item;
     }},
    {"metadata.duplicate", Severity::warning, "real/atomicparsley.m4a",
     [](ByteVec& b) {
       // The second item takes the first one's key.
       const std::size_t first = find_box(b, "ilst") + 8;
       const std::size_t second = first + u32_at(b, first);
       std::copy(b.begin() + static_cast<std::ptrdiff_t>(first + 4), b.begin() + static_cast<std::ptrdiff_t>(first + 8),
                 b.begin() + static_cast<std::ptrdiff_t>(second + 4));
       return second;
     }},
    {"protection.tenc", Severity::error, "tracks/encrypted.mp4",
     [](ByteVec& b) {
       rename(b, find_box(b, "tenc"), "free");
       return find_box(b, "sinf");
     }},
};

TEST(Rules, EachBrokenRuleFoundAtItsBox) {
  for (const Case& c : CASES) {
    ByteVec bytes = fixture(std::string(c.base));
    const Verdict before = verdict_of(bytes);
    const std::size_t offset = c.breaks(bytes);
    const Verdict after = verdict_of(bytes);
    SCOPED_TRACE(std::string(c.rule) + " in " + std::string(c.base) + "\n" + listed(after));
    // The rule was kept before the change.
    for (const Finding& f : before.findings) EXPECT_NE(f.rule, c.rule);
    bool found = false;
    for (const Finding& f : after.findings) {
      if (f.rule == c.rule && f.offset == offset && f.severity == c.severity) found = true;
      if (f.rule != c.rule) {
        EXPECT_NE(f.severity, Severity::error) << f.rule;
      }
    }
    EXPECT_TRUE(found) << "no " << c.rule << " @ " << offset;
    // An error makes the file damaged, with the first error as its problem; a
    // warning leaves it ok.
    if (c.severity == Severity::error) {
      ASSERT_TRUE(after.problem);
      if (after.problem->kind == "rule") {
        EXPECT_EQ(after.problem->text.rfind(std::string(c.rule) + ": ", 0), 0u);
      }
    } else {
      EXPECT_FALSE(after.problem);
      EXPECT_GT(after.warnings, before.warnings);
    }
  }
}

// A trun without a data offset whose data is where it should be: the second
// traf of ffmpeg's first fragment, its base no longer the moof, starts where
// the first traf's run ends, and its run where its base is.
TEST(Rules, RunWithoutDataOffsetFollowsTheRunBefore) {
  ByteVec bytes = fixture("tracks/fragmented.mp4");
  const std::size_t moof = find_box(bytes, "moof");
  const std::size_t trun = find_box(bytes, "trun");
  const std::size_t tfhd = find_box(bytes, "tfhd", 1);
  ASSERT_EQ(bytes.at(tfhd + 9), 0x02);  // base_is_moof
  bytes.at(tfhd + 9) = 0;
  drop_data_offset(bytes, moof, find_box(bytes, "traf", 1), find_box(bytes, "trun", 1));
  put32(bytes, trun + 16, u32_at(bytes, trun + 16) - 4);  // the moof is 4 bytes shorter
  const Verdict verdict = verdict_of(bytes);
  EXPECT_FALSE(verdict.problem) << listed(verdict);
  for (const Finding& f : verdict.findings) {
    EXPECT_NE(f.rule, "fragments.run_data") << listed(verdict);
    EXPECT_NE(f.rule, "layout.unreferenced_media") << listed(verdict);
  }
  // One byte off, the run reaches past its mdat.
  put32(bytes, trun + 16, u32_at(bytes, trun + 16) + 1);
  const Verdict off = verdict_of(bytes);
  std::vector<std::uint64_t> at;
  for (const Finding& f : off.findings) {
    if (f.rule == "fragments.run_data") at.push_back(f.offset);
  }
  EXPECT_EQ(at, std::vector<std::uint64_t>{find_box(bytes, "trun", 1)}) << listed(off);
}

// A writer's metadata text replaced by another of its length: the rules it breaks.
std::vector<std::string_view> metadata_rules(const std::string& file, std::string_view was, std::string_view text) {
  ByteVec bytes = fixture(file);
  const std::size_t at = find_text(bytes, was);
  EXPECT_EQ(was.size(), text.size()) << text;
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  const Verdict verdict = verdict_of(bytes);
  std::vector<std::string_view> rules;
  for (const Finding& f : verdict.findings) {
    if (f.rule.rfind("metadata.", 0) == 0) rules.push_back(f.rule);
  }
  return rules;
}

TEST(Rules, DatesThatParse) {
  const struct {
    std::string_view text;
    bool parses;
  } dates[] = {
      {"2024-01-02T04:04:05+0100", true},
      {"2024-01-02 04:04:05-0500", true},
      {"2024-01-02T04:04:05.123Z", true},
      {"2024-12-31T23:59:60+23:5", false},  // a zone's minutes are two digits
      {"2024-12-31T23:59:60-2359", true},   // a leap second
      {std::string_view("2024-01-02T04:04:05Z\0\0\0\0", 24), true},
      {"2024-01-02T04:04:05+01  ", false},
      {"2024-00-02T04:04:05+0100", false},
      {"2024-13-02T04:04:05+0100", false},
      {"2024-01-00T04:04:05+0100", false},
      {"2024-01-32T04:04:05+0100", false},
      {"2024-01-02T24:04:05+0100", false},
      {"2024-01-02T04:60:05+0100", false},
      {"2024-01-02T04:04:61+0100", false},
      {"2024-01-02T04:04:05+2400", false},
      {"2024-01-02T04:04:05+0160", false},
      {"2024/01/02T04:04:05+0100", false},
      {"2024-01-02T04:04:05.+100", false},
      {"2024-01-02T04:04:05+0100", true},
  };
  for (const auto& d : dates) {
    const std::vector<std::string_view> expected =
        d.parses ? std::vector<std::string_view>{} : std::vector<std::string_view>{"metadata.date"};
    EXPECT_EQ(metadata_rules("real/exiftool_keys.mov", "2024-01-02T04:04:05+0100", d.text), expected) << d.text;
  }
  // An item-list year.
  for (const auto& [text, parses] : {std::pair{"2024", true}, {"0000", true}, {"202a", false}, {"24  ", false}}) {
    const std::vector<std::string_view> expected =
        parses ? std::vector<std::string_view>{} : std::vector<std::string_view>{"metadata.date"};
    ByteVec bytes = fixture("real/atomicparsley.m4a");
    const std::size_t day = find_text(bytes, "\xA9" "day") - 4;
    std::copy(text, text + 4, bytes.begin() + static_cast<std::ptrdiff_t>(day + 24));
    std::vector<std::string_view> rules;
    for (const Finding& f : verdict_of(bytes).findings) {
      if (f.rule.rfind("metadata.", 0) == 0) rules.push_back(f.rule);
    }
    EXPECT_EQ(rules, expected) << text;
  }
}

TEST(Rules, LocationsThatParse) {
  const struct {
    std::string_view text;
    bool parses;
  } points[] = {
      {"+48.8584+002.2945+035.000/", true},
      {"-48.8584-002.2945-035.000/", true},
      {"+4851.504+00217.67+35.000/", true},  // degrees and minutes
      {"48.8584+002.2945+0035.000/", false},  // no sign
      {"+48.8584+02.2945+0035.000/", false},  // a longitude of two digits
      {"+48.8584+002.2945+035.000x", false},
      {"+48.8.84+002.2945+035.000/", false},
  };
  for (const auto& p : points) {
    const std::vector<std::string_view> expected =
        p.parses ? std::vector<std::string_view>{} : std::vector<std::string_view>{"metadata.location"};
    EXPECT_EQ(metadata_rules("real/ffmpeg_keys.mov", "+48.8584+002.2945+035.000/", p.text), expected) << p.text;
  }
}

// The ends of the globe: up to 90 degrees of latitude and 180 of longitude
// either way, and not a ten-thousandth past.
TEST(Rules, LocationsOnTheGlobe) {
  const struct {
    std::string_view text;
    bool inside;
  } points[] = {
      {"+90.0000+180.0000+035.000/", true},   {"-90.0000-180.0000+035.000/", true},
      {"+90.0001+002.2945+035.000/", false},  {"-90.0001+002.2945+035.000/", false},
      {"+48.8584+180.0001+035.000/", false},  {"+48.8584-180.0001+035.000/", false},
      {"+99.9999+999.9999+035.000/", false},
  };
  for (const auto& p : points) {
    std::vector<std::string_view> expected;
    if (!p.inside) expected.push_back("metadata.location_range");
    if (p.text.starts_with("+99")) expected.push_back("metadata.location_range");  // both
    EXPECT_EQ(metadata_rules("real/ffmpeg_keys.mov", "+48.8584+002.2945+035.000/", p.text), expected) << p.text;
  }
}

// ffmpeg's user-data texts made a date (©day) or a location (©xyz), their
// texts replaced by others of their length.
TEST(Rules, UserDataDatesAndLocations) {
  const struct {
    std::string_view box, type, text;
    std::vector<std::string_view> expected;
  } cases[] = {
      {"\xA9" "ART", "\xA9" "day", "2024", {}},
      {"\xA9" "ART", "\xA9" "day", "2O24", {"metadata.date"}},
      {"\xA9" "nam", "\xA9" "day", "Mov Title", {"metadata.date"}},
      {"\xA9" "des", "\xA9" "xyz", "+48+002.3", {}},
      {"\xA9" "des", "\xA9" "xyz", "A comment", {"metadata.location"}},
      {"\xA9" "des", "\xA9" "nam", "A comment", {}},  // a title is any text
  };
  for (const auto& c : cases) {
    ByteVec bytes = fixture("real/ffmpeg_meta.mov");
    const std::size_t box = find_text(bytes, c.box) - 4;
    std::copy(c.type.begin(), c.type.end(), bytes.begin() + static_cast<std::ptrdiff_t>(box + 4));
    // Size and language, 2 bytes each, before the text.
    std::copy(c.text.begin(), c.text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(box + 12));
    std::vector<std::string_view> rules;
    for (const Finding& f : verdict_of(bytes).findings) {
      if (f.rule.rfind("metadata.", 0) == 0) {
        rules.push_back(f.rule);
        EXPECT_EQ(f.offset, box) << c.text;
        // The text that fails, quoted.
        EXPECT_NE(f.message.find("\"" + std::string(c.text) + "\""), std::string::npos) << f.message;
      }
    }
    EXPECT_EQ(rules, c.expected) << c.text;
  }
}

// Items of one ilst given the first item's type, or type 0 (blanked items,
// which name no key): the duplicate rules found, at which items.
TEST(Rules, DuplicateItemKeys) {
  const struct {
    std::vector<std::size_t> renamed;  // items (from 0) given the type
    bool blank;                        // type 0 rather than the first item's
    std::vector<std::size_t> expected;  // items reported
  } cases[] = {
      {{}, false, {}},
      {{1}, false, {1}},
      {{2}, false, {2}},
      {{1, 2}, false, {1}},  // the second is reported, not the third
      {{0, 1}, true, {}},
  };
  for (const auto& c : cases) {
    ByteVec bytes = fixture("real/atomicparsley.m4a");
    std::vector<std::size_t> items{find_box(bytes, "ilst") + 8};
    for (int i = 0; i < 3; ++i) items.push_back(items.back() + u32_at(bytes, items.back()));
    const std::uint32_t type = c.blank ? 0 : u32_at(bytes, items[0] + 4);
    for (const std::size_t i : c.renamed) put32(bytes, items[i] + 4, type);
    std::vector<std::uint64_t> found, expected;
    for (const Finding& f : verdict_of(bytes).findings) {
      if (f.rule == "metadata.duplicate") found.push_back(f.offset);
    }
    for (const std::size_t i : c.expected) expected.push_back(items[i]);
    EXPECT_EQ(found, expected) << c.renamed.size() << (c.blank ? " blanked" : " renamed");
  }
}

// An item's key index against the keys box: the last key (6) is in range, one
// past it is not, and the finding says how many keys there are.
TEST(Rules, KeyIndexAgainstTheKeys) {
  const struct {
    std::uint32_t index;
    std::string message;  // empty: no finding
  } cases[] = {
      {6, ""},
      {7, "the item names key 7, the keys box at 861 holds 6 keys: readers cannot tell what it is"},
      {0, "the item names key 0, the keys box at 861 holds 6 keys: readers cannot tell what it is"},
  };
  for (const auto& c : cases) {
    ByteVec bytes = fixture("real/exiftool_keys.mov");
    const std::size_t item = find_text(bytes, "2024-01-02T04:04:05+0100") - 24;
    put32(bytes, item + 4, c.index);
    std::string found;
    for (const Finding& f : verdict_of(bytes).findings) {
      if (f.rule == "metadata.key_index") found += f.message;
    }
    EXPECT_EQ(found, c.message) << c.index;
  }
}

// What each real writer's file yields: no error, and the warnings listed here
// (each explained in docs/RULES.md).
// Hands each record on and holds nothing: a listing too long to hold is
// listed so, walked silently for the rules, then printed.
class Unheld final : public Printer {
 public:
  explicit Unheld(Printer& out) : out_(out) {}
  void findings(std::span<const FindingRecord> found) override { out_.findings(found); }
  void release(bool write) override { out_.release(write); }
  void file_opened(std::string_view path) override { out_.file_opened(path); }
  void file_read(std::string_view path, std::uint64_t size) override { out_.file_read(path, size); }
  void file_failed(std::string_view path, std::string_view error) override { out_.file_failed(path, error); }
  void next_file() override { out_.next_file(); }
  void moov_box(const BoxRecord& box) override { out_.moov_box(box); }
  void container(const BoxRecord& box, bool skips_vfh) override { out_.container(box, skips_vfh); }
  void leaf(const BoxRecord& box, const ByteRun& payload) override { out_.leaf(box, payload); }
  void decoded(const BoxRecord& box, std::span<const DecodedValue> values) override { out_.decoded(box, values); }
  void entry(const EntryRecord& entry) override { out_.entry(entry); }
  void item(const ItemRecord& item) override { out_.item(item); }
  void freeform(const FreeformRecord& item) override { out_.freeform(item); }
  void key(const KeyRecord& key) override { out_.key(key); }
  void xtra_tag(const XtraRecord& tag) override { out_.xtra_tag(tag); }
  void report(const ReportRecord& report) override { out_.report(report); }

 private:
  Printer& out_;
};

// A file as a pipe gives it: in pieces, once.
class PipeOf final : public ByteStream {
 public:
  explicit PipeOf(const ByteVec& bytes) : bytes_(bytes) {}
  std::size_t read_some(std::uint8_t* out, std::size_t count) override {
    const std::size_t n = std::min({count, bytes_.size() - at_, std::size_t{4093}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out);
    at_ += n;
    return n;
  }

 private:
  const ByteVec& bytes_;
  std::size_t at_ = 0;
};

enum class Way { held, twice, pipe };

// The --all listing as the program makes it, the rules' findings at their
// boxes: held by the printer, walked twice, or read from a pipe.
std::string all_listing(const ByteVec& bytes, bool json, Way way) {
  std::ostringstream out;
  TextPrinter text(out, Mode::all);
  JsonPrinter records(out);
  Printer& printer = json ? static_cast<Printer&>(records) : text;
  Unheld unheld(printer);
  Printer& shown = way == Way::twice ? static_cast<Printer&>(unheld) : printer;
  RuleChecker rules;
  const AfterWalk after = [&](ByteSource& file) {
    rules.read_tables(file);
    tell_findings(rules.take(), shown);
  };
  rules.file_opened("case.mp4");
  MemorySource source(Bytes(bytes.data(), bytes.size()));
  PipeOf pipe(bytes);
  const ListResult result = way == Way::pipe ? list_stream("case.mp4", pipe, shown, Mode::all, &after, &rules)
                                             : list_source("case.mp4", source, shown, Mode::all, &after, &rules);
  EXPECT_EQ(result.outcome, ListResult::Outcome::listed);
  return out.str();
}

// The number after `"name":` in a JSON record (0 when it has none).
std::uint64_t json_number(const std::string& record, const std::string& name) {
  const std::size_t at = record.find("\"" + name + "\":");
  return at == std::string::npos ? 0 : std::stoull(record.substr(at + name.size() + 3));
}

// Under --all each finding --check lists is a line right after the first
// record at its offset (a box, a sample entry), one level below it, the same
// whether the listing was held, walked twice or read from a pipe; a file too
// large to be held whole (over 64 KiB) takes the same paths as a small one.
TEST(Rules, FindingsShownAtTheirRecordsUnderAll) {
  for (const auto& [name, padded] : {std::pair{"real/ffmpeg_faststart.mp4", false}, std::pair{"tracks/h264_aac.mp4", false},
                                     std::pair{"real/ffmpeg_faststart.mp4", true}}) {
    ByteVec bytes = fixture(name);
    put16(bytes, find_box(bytes, "mp4a") + 14, 2);  // tables.data_reference, at the sample entry
    rename(bytes, find_box(bytes, "stsc"), "free");    // structure.required, at its stbl
    if (padded) {
      // 70,000 bytes of free space at the end: layout.padding, at a top-level box.
      const std::size_t free = bytes.size();
      bytes.resize(free + 70000, 0);
      put32(bytes, free, 70000);
      rename(bytes, free, "free");
    }
    const Verdict verdict = verdict_of(bytes);
    ASSERT_GE(verdict.findings.size(), padded ? 3u : 2u) << name;
    const std::string json = all_listing(bytes, true, Way::held);
    std::istringstream lines(json);
    std::vector<std::string> records;
    for (std::string line; std::getline(lines, line);) records.push_back(line);
    std::size_t next = 0;  // the next finding --check lists
    std::vector<std::uint64_t> seen;  // offsets of the records so far
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::string& r = records[i];
      if (r.rfind("{\"record\":\"finding\"", 0) != 0) {
        seen.push_back(json_number(r, r.find("\"file_offset\"") != std::string::npos ? "file_offset" : "offset"));
        continue;
      }
      ASSERT_LT(next, verdict.findings.size()) << r;
      const Finding& f = verdict.findings[next++];
      EXPECT_NE(r.find("\"rule\":\"" + std::string(f.rule) + "\""), std::string::npos) << r;
      EXPECT_EQ(json_number(r, "offset"), f.offset) << r;
      // After the first record at its offset: the record before it (or before
      // the findings just above it) is that one.
      std::size_t owner = i;
      while (owner > 0 && records[owner - 1].rfind("{\"record\":\"finding\"", 0) == 0) --owner;
      ASSERT_GT(owner, 0u);
      const std::string& line = records[owner - 1];
      const std::uint64_t at = json_number(line, line.find("\"file_offset\"") != std::string::npos ? "file_offset" : "offset");
      EXPECT_EQ(at, f.offset) << r << "\nafter " << line;
      EXPECT_EQ(std::count(seen.begin(), seen.end(), f.offset), 1) << r;
      EXPECT_EQ(json_number(r, "depth"), json_number(line, "depth") + 1) << r;
    }
    EXPECT_EQ(next, verdict.findings.size()) << json;
    const std::string text = all_listing(bytes, false, Way::held);
    for (const Finding& f : verdict.findings) {
      const std::string shown = "[" + std::string(severity_name(f.severity)) + " " + std::string(f.rule) + " @ " +
                                std::to_string(f.offset) + ": " + f.message + "]\n";
      EXPECT_NE(text.find(shown), std::string::npos) << shown;
    }
    for (const bool as_json : {false, true}) {
      const std::string& held = as_json ? json : text;
      EXPECT_EQ(all_listing(bytes, as_json, Way::twice), held) << name;
      EXPECT_EQ(all_listing(bytes, as_json, Way::pipe), held) << name;
    }
  }
}

TEST(Rules, RealWritersBreakNoRule) {
  const struct {
    const char* file;
    std::vector<std::string_view> warnings;
  } files[] = {
      {"real/atomicparsley.3gp", {}},
      {"real/atomicparsley.m4a", {}},
      {"real/atomicparsley_more.m4a", {}},
      {"real/avifenc.avif", {}},
      {"real/avifenc_grid.avif", {}},
      {"real/exiftool.avif", {}},
      {"real/exiftool.heic", {}},
      {"real/exiftool_keys.mov", {}},
      {"real/exiftool_over_ffmpeg_keys.mov", {}},
      {"real/exiftool_udta_xmp.mov", {}},
      {"real/exiftool_xmp.mp4", {}},
      {"real/exiftool_xtra.m4a", {}},
      {"real/ffmpeg.3gp", {"layout.moov_after_media"}},
      {"real/ffmpeg_chapters.m4a", {"layout.moov_after_media"}},
      {"real/ffmpeg_cover.m4a", {"layout.moov_after_media"}},
      {"real/ffmpeg_faststart.mp4", {}},
      {"real/ffmpeg_keys.mov", {}},
      {"real/ffmpeg_meta.mov", {"layout.moov_after_media"}},
      {"real/ffmpeg_moov_last.mp4", {"layout.moov_after_media"}},
      {"real/heifenc.heic", {}},
      {"real/heifenc_alpha.heic", {}},
      {"real/mutagen.m4a", {"layout.moov_after_media"}},
      {"tracks/av1_opus.mp4", {"layout.moov_after_media"}},
      {"tracks/colour_place.mov", {"layout.moov_after_media"}},
      {"tracks/dash_init.m4s", {}},
      {"tracks/dash_segment.m4s", {}},
      {"tracks/edit_list.mp4", {"layout.moov_after_media"}},
      {"tracks/encrypted.mp4", {"layout.moov_after_media"}},
      {"tracks/fragmented.mp4", {"tracks.next_id"}},
      {"tracks/fragmented_sidx.mp4", {}},
      {"tracks/h264_aac.mp4", {"layout.moov_after_media"}},
      {"tracks/hevc_ac3.mp4", {"layout.moov_after_media"}},
      {"tracks/mpeg4_eac3.mp4", {"layout.moov_after_media"}},
      {"tracks/rotated.mp4", {"layout.moov_after_media"}},
      {"tracks/stream_boxes.mp4", {"tracks.next_id"}},
      {"tracks/timecode_alac.mov", {"layout.moov_after_media"}},
      {"tracks/vp9_flac.mp4", {"layout.moov_after_media"}},
  };
  for (const auto& f : files) {
    const Verdict verdict = verdict_of(fixture(f.file));
    std::vector<std::string_view> rules;
    for (const Finding& finding : verdict.findings) rules.push_back(finding.rule);
    EXPECT_EQ(rules, f.warnings) << f.file << "\n" << listed(verdict);
    EXPECT_FALSE(verdict.problem) << f.file;
    EXPECT_EQ(verdict.warnings, f.warnings.size()) << f.file;
  }
}

}  // namespace
}  // namespace boxwalk

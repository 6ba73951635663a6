// box.h: bounds-checked big-endian readers, and the view of a file's bytes
// that reads box headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>
#include <span>

namespace boxwalk {

using Bytes = std::span<const std::uint8_t>;

// A box type: its four bytes as they are in the file (box_types.h compares them).
// Its own type, not an alias of the array, for one reason: GCC compares two
// arrays with a call to memcmp, and the walk, the rules and the summary compare
// types thousands of times a file (a fifth of a summary's instructions).
struct FourCC : std::array<std::uint8_t, 4> {
  friend constexpr bool operator==(const FourCC& a, const FourCC& b) { return word(a) == word(b); }

 private:
  // The four bytes as one word (their order is the machine's, so it compiles to one load).
  static constexpr std::uint32_t word(const FourCC& t) {
    return std::uint32_t{t[0]} | std::uint32_t{t[1]} << 8 | std::uint32_t{t[2]} << 16 | std::uint32_t{t[3]} << 24;
  }
};

// A box header: size field, type, [64-bit size].
struct BoxHeader {
  std::uint64_t size = 0;          // resolved: 0 -> to the end of the file, 1 -> 64-bit field
  std::size_t header_length = 8;   // 8, or 16 when the 64-bit size field is present
  FourCC type{};
  bool operator==(const BoxHeader&) const = default;
};

// bytes[pos, pos + count) and bytes[pos], for a range the caller has checked
// lies inside `bytes` (with fits): both numbers are then at most bytes.size(),
// so they fit in size_t even where it is 32 bits.
inline Bytes bytes_at(Bytes bytes, std::uint64_t pos, std::uint64_t count) {
  return bytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
}
inline std::uint8_t byte_at(Bytes bytes, std::uint64_t pos) {
  return bytes[static_cast<std::size_t>(pos)];
}

// These four are inline: every read of the file's bytes goes through them.

// a + b, or the largest 64-bit value when the sum would wrap.
inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t max = ~std::uint64_t{0};
  return b > max - a ? max : a + b;
}

// True when bytes [pos, pos + count) lie inside a span of `length` bytes.
inline bool fits(std::uint64_t length, std::uint64_t pos, std::uint64_t count) {
  // Subtract rather than add, so a position near 2^64 cannot wrap past the check.
  return pos <= length && length - pos >= count;
}

// The big-endian integer at bytes[pos, pos + 4/8), or nothing if it does not fit.
inline std::optional<std::uint32_t> read_u32_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 4)) return std::nullopt;
  const Bytes p = bytes_at(bytes, pos, 4);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}
inline std::optional<std::uint64_t> read_u64_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 8)) return std::nullopt;
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes_at(bytes, pos, 8)) value = value << 8 | b;
  return value;
}

// Where a file's bytes come from when they are not all in memory: positioned
// reads (pread, ReadFile at an offset, Blob.slice in a browser).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The file's size in bytes.
  virtual std::uint64_t size() const = 0;
  // Reads exactly `count` bytes at `pos` into `out`; false when that cannot be done.
  virtual bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) = 0;
};

// The bytes of a file that a listing reads, fetched when first asked for and
// kept while this object lives, or until the listing has passed them (reads.h
// has the kinds there are).
class FileReads {
 public:
  virtual ~FileReads() = default;
  // The file's size as the listing is to see it.
  virtual std::uint64_t size() const = 0;
  // [pos, pos + count), which lies inside size(): valid while this object lives
  // and the listing has not passed pos + count (passed()).
  virtual Bytes bytes(std::uint64_t pos, std::uint64_t count) = 0;
  // The box header at `pos` has a size field of 0: the box runs to the end of the file.
  virtual void reaches_end(std::uint64_t pos) { (void)pos; }
  // A box header read declares that its box ends at `end` (a size field other than 0).
  virtual void declares_end(std::uint64_t end) { (void)end; }
  // The listing will come back to read from `pos` again, until the matching
  // comes_back_done(): a stream read once keeps what it passes from there.
  virtual void will_come_back(std::uint64_t pos) { (void)pos; }
  virtual void comes_back_done() {}
  // [pos, pos + count) is a sample table of type `type`, whose entries the
  // walk does not read but what reads the file after it may (file_listing.h:
  // AfterWalk): a stream read once keeps it; reads that can fetch bytes again
  // do nothing.
  virtual void read_later(const FourCC& type, std::uint64_t pos, std::uint64_t count) {
    (void)type, (void)pos, (void)count;
  }
  // The listing has passed `pos`: it no longer uses any span of bytes before
  // it handed out so far, and asks for them again if it needs them. Reads that
  // can fetch bytes again let them go; a stream read once keeps them.
  virtual void passed(std::uint64_t pos) { (void)pos; }
};

// Bytes held in memory, read as a file is: the tests and the fuzz targets
// list them through the same reads as the program lists a file.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override;

 private:
  Bytes bytes_;
};

// The bytes of a file that a listing may read, addressed by file offsets, read
// through FileReads as the listing asks: only the bytes it looks at are read
// and held. Reads outside the file find nothing.
class FileView {
 public:
  // The whole file of reads.size() bytes, read through `reads`, which must outlive the view.
  explicit FileView(FileReads& reads) : size_(reads.size()), reads_(&reads) {}

  std::uint64_t size() const { return size_; }

  // True when [pos, pos + count) lies in the file.
  bool holds(std::uint64_t pos, std::uint64_t count) const { return fits(size_, pos, count); }
  // [pos, pos + count), which holds() has approved.
  Bytes bytes(std::uint64_t pos, std::uint64_t count) const { return reads_->bytes(pos, count); }
  std::optional<std::uint32_t> u32(std::uint64_t pos) const {
    return holds(pos, 4) ? read_u32_be(bytes(pos, 4), 0) : std::nullopt;
  }
  // The header at `pos`, or nothing when its 8 bytes (16 with a size field of
  // 1) are not in the file. A size field of 0 reaches the end of the file.
  // Sizes are delivered unjudged: BoxCursor (box_cursor.h) judges them, and is
  // the one caller.
  std::optional<BoxHeader> header(std::uint64_t pos) const;
  // The listing reads ahead of `pos` and then comes back to it, while the
  // returned guard lives (when `reads_ahead`; else the guard does nothing).
  class ComingBack {
   public:
    ComingBack(FileReads* reads, std::uint64_t pos) : reads_(reads) {
      if (reads_ != nullptr) reads_->will_come_back(pos);
    }
    ~ComingBack() {
      if (reads_ != nullptr) reads_->comes_back_done();
    }
    ComingBack(const ComingBack&) = delete;
    ComingBack& operator=(const ComingBack&) = delete;

   private:
    FileReads* reads_;
  };
  ComingBack coming_back_to(std::uint64_t pos, bool reads_ahead) const {
    return ComingBack(reads_ahead ? reads_ : nullptr, pos);
  }
  // A sample table the listing reads again after its walk (FileReads::read_later).
  void read_later(const FourCC& type, std::uint64_t pos, std::uint64_t count) const {
    reads_->read_later(type, pos, count);
  }
  // The listing is done with the bytes before `pos` (FileReads::passed): every
  // span of them it holds is left unused from here on.
  void passed(std::uint64_t pos) const { reads_->passed(pos); }

 private:
  std::uint64_t size_ = 0;
  FileReads* reads_ = nullptr;
};

}  // namespace boxwalk

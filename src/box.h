// box.h: bounds-checked big-endian readers and the box header reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace boxwalk {

using Bytes = std::span<const std::uint8_t>;

// The size part of a box header: size field, type, [64-bit size].
struct BoxHeader {
  std::uint64_t size = 0;          // resolved: 0 -> to the end of the span, 1 -> 64-bit field
  std::size_t header_length = 8;   // 8, or 16 when the 64-bit size field is present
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

// a + b, or the largest 64-bit value when the sum would wrap.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b);

// True when bytes [pos, pos + count) lie inside a span of `length` bytes.
bool fits(std::uint64_t length, std::uint64_t pos, std::uint64_t count);

// The big-endian integer at bytes[pos, pos + 4/8), or nothing if it does not fit.
std::optional<std::uint32_t> read_u32_be(Bytes bytes, std::uint64_t pos);
std::optional<std::uint64_t> read_u64_be(Bytes bytes, std::uint64_t pos);

// The header at `pos`, or nothing when its size field (or, for a size field of 1,
// its 64-bit size field) does not fit in `bytes`. Sizes are delivered unjudged:
// a size below the header length or past the span's end is the caller's to check.
std::optional<BoxHeader> read_box_header(Bytes bytes, std::uint64_t pos);

// The four type bytes at pos + 4 as printable text (0x20..0x7E kept, 0xA9 as '@',
// anything else as '?'), or nothing if they do not fit.
std::optional<std::string> box_type_bytes(Bytes bytes, std::uint64_t pos);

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
// kept while this object lives (reads.h has the kinds there are).
class FileReads {
 public:
  virtual ~FileReads() = default;
  // The file's size as the listing is to see it.
  virtual std::uint64_t size() const = 0;
  // [pos, pos + count), which lies inside size(): valid while this object lives.
  virtual Bytes bytes(std::uint64_t pos, std::uint64_t count) = 0;
  // The box header at `pos` has a size field of 0: the box runs to the end of the file.
  virtual void reaches_end(std::uint64_t pos) { (void)pos; }
};

// The bytes of a file that a listing may read: the window [begin(), end()) of a
// file of size() bytes, addressed by absolute file offsets. A listing is
// handed the window it needs; reads outside it find nothing, as reads past the
// end of the file do, so a window that is too small can cut a listing short but
// never make it read memory it does not own. A view over FileReads is the whole
// file, read as the listing asks: only the bytes it looks at are read and held.
class FileView {
 public:
  FileView() = default;
  // The whole file, held in memory.
  FileView(Bytes whole) : window_(whole), size_(whole.size()) {}  // NOLINT: a file is a view
  template <class Range>
    requires(std::is_convertible_v<const Range&, Bytes> && !std::is_same_v<Range, Bytes>)
  FileView(const Range& whole) : FileView(Bytes(whole)) {}  // NOLINT
  // `window` holds the file's bytes from offset `base`; base + window.size() <= size.
  FileView(Bytes window, std::uint64_t base, std::uint64_t size)
      : window_(window), base_(base), size_(size) {}
  // The whole file of reads.size() bytes, read through `reads`, which must outlive the view.
  explicit FileView(FileReads& reads) : size_(reads.size()), reads_(&reads) {}

  std::uint64_t size() const { return size_; }
  std::uint64_t begin() const { return base_; }
  std::uint64_t end() const { return reads_ != nullptr ? size_ : base_ + window_.size(); }

  // True when [pos, pos + count) lies in the window.
  bool holds(std::uint64_t pos, std::uint64_t count) const {
    if (reads_ != nullptr) return fits(size_, pos, count);
    return pos >= base_ && fits(window_.size(), pos - base_, count);
  }
  // [pos, pos + count), which holds() has approved.
  Bytes bytes(std::uint64_t pos, std::uint64_t count) const {
    if (reads_ != nullptr) return reads_->bytes(pos, count);
    return bytes_at(window_, pos - base_, count);
  }
  std::optional<std::uint32_t> u32(std::uint64_t pos) const {
    return holds(pos, 4) ? read_u32_be(bytes(pos, 4), 0) : std::nullopt;
  }
  // As read_box_header, with a size field of 0 reaching the end of the file.
  std::optional<BoxHeader> header(std::uint64_t pos) const;
  // As box_type_bytes.
  std::optional<std::string> type(std::uint64_t pos) const {
    return holds(pos, 8) ? box_type_bytes(bytes(pos, 8), 0) : std::nullopt;
  }
  // The four raw type bytes at pos + 4 (zeros when they are not in the window).
  std::array<std::uint8_t, 4> type_bytes(std::uint64_t pos) const;

 private:
  Bytes window_;
  std::uint64_t base_ = 0;
  std::uint64_t size_ = 0;
  FileReads* reads_ = nullptr;
};

}  // namespace boxwalk

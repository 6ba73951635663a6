// reads.h: the bytes a listing reads of a file, fetched when it first asks for
// them and kept while it lists (from a ByteSource, until the listing has passed
// them): from a ByteSource (positioned reads) or from a stream read once, in
// order (standard input, a pipe).
//
// Neither calls the operating system itself: a ByteSource or ByteStream does.
// Memory is what the listing asked for, never a box it passes over (an `mdat`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "walk/box.h"

namespace boxwalk {

// A source of bytes that can only be read in order, once: standard input, a pipe.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at most `count` bytes into `out` and says how many; 0 at the end of the
  // stream. Throws ReadFailed when the system cannot read it.
  virtual std::size_t read_some(std::uint8_t* out, std::size_t count) = 0;
};

// A stream could not be read: the system's text for why.
struct ReadFailed {
  std::string error;
};

// A ByteSource could not give bytes inside the size it stated: the file shrank
// (or its volume went away) while it was listed.
struct SourceFailed {};

// A stream's bytes were needed again after they had been passed over. The first
// pass keeps every byte the listing can need, so this only says that the
// listing did not read the way that pass relies on (see StreamReads).
struct StreamPassedOver {};

// Kept ranges of a file, each [start, start + length) in memory that stays put
// until forget_before() lets it go, or while this object lives. Small ranges
// share blocks, and a range that goes on where the last one ended extends it,
// so a million headers read one after another take a few blocks rather than a
// million allocations.
class KeptBytes {
 public:
  // A kept range that holds [pos, pos + count), or nothing.
  std::optional<Bytes> find(std::uint64_t pos, std::uint64_t count) const;
  // From pos to the end of a kept range that holds at least [pos, pos + count),
  // count >= 1.
  std::optional<Bytes> find_from(std::uint64_t pos, std::uint64_t count = 1) const;
  // Room for [pos, pos + count), kept from now on; the caller writes all of it.
  // Throws std::bad_alloc when there is no memory for it.
  std::uint8_t* add(std::uint64_t pos, std::uint64_t count);
  // Keeps `bytes` as the range that starts at `pos`.
  void adopt(std::uint64_t pos, std::vector<std::uint8_t> bytes);
  // Forgets the ranges that end at or before `pos`, and frees the memory of
  // every block whose ranges all do: spans of them handed out before must not
  // be used after this. A range that reaches past `pos` stays whole, with
  // the ranges that share its block.
  void forget_before(std::uint64_t pos);
  // Bytes held, for the tests and the benchmark's account of memory.
  std::uint64_t held() const { return held_; }

 private:
  struct Range {
    const std::uint8_t* data;
    std::uint64_t length;
  };
  // Memory that ranges lie in: a shared block, a large range's own, or an
  // adopted vector; `held` counts the bytes of the ranges placed in it.
  struct Block {
    std::unique_ptr<std::uint8_t[]> owned;
    std::vector<std::uint8_t> adopted;
    std::uint64_t held = 0;
  };
  // Indexes a new range unless a kept one holds it (false), and forgets those it holds.
  bool note(std::uint64_t pos, const std::uint8_t* data, std::uint64_t length);
  // Forgets the ranges from `it` on that end by `end`; returns the first that does not.
  std::map<std::uint64_t, Range>::iterator drop_held(std::map<std::uint64_t, Range>::iterator it,
                                                     std::uint64_t end);

  // Files a block no range will be added to, under the furthest end of its ranges.
  void retire(Block&& block, std::uint64_t end);

  // By start. None lies inside another, so a lookup is one step of the map,
  // however many ranges are kept.
  std::map<std::uint64_t, Range> ranges_;
  // Blocks by the furthest end of the ranges in them, so that those the
  // listing has passed are found at the front.
  std::multimap<std::uint64_t, Block> blocks_;
  // The shared block that small ranges go into now, and the furthest end of
  // its ranges (it is filed with the others when the next one starts).
  Block shared_;
  std::uint64_t shared_end_ = 0;
  std::uint8_t* free_ = nullptr;  // the unused end of the shared block
  std::uint8_t* block_end_ = nullptr;
  std::optional<std::uint64_t> last_;  // the start of the range free_ follows
  std::uint64_t held_ = 0;
  // The range find_from() found last, by its start.
  mutable std::optional<std::pair<std::uint64_t, Range>> last_found_;
};

// A small read of a ByteSource fetches this much from where it starts; a file
// no larger is read whole by the first read of its listing anyway.
constexpr std::size_t READ_AHEAD = 64 * 1024;

// A file of at most READ_AHEAD bytes, read whole with one read (the one its
// listing's first read would make) and held while it is listed, so that the
// listing runs once over bytes already in memory.
class HeldReads final : public FileReads {
 public:
  // Reads all of `source`, which holds at most READ_AHEAD bytes. A read the
  // source cannot do throws SourceFailed; no memory, std::bad_alloc.
  explicit HeldReads(ByteSource& source);
  std::uint64_t size() const override { return bytes_.size(); }
  Bytes bytes(std::uint64_t pos, std::uint64_t count) override {
    return bytes_at(bytes_, pos, count);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A file read through a ByteSource: a read the listing makes that is not kept
// yet is fetched with one positioned read (a small one with a read-ahead block,
// so that headers read one after another cost one read per block) and kept
// until the listing has passed it (passed()), so that a file of a million
// top-level boxes is listed in the memory of one.
// A read the source cannot do throws SourceFailed; no memory, std::bad_alloc.
class SourceReads final : public FileReads {
 public:
  explicit SourceReads(ByteSource& source);
  std::uint64_t size() const override { return size_; }
  Bytes bytes(std::uint64_t pos, std::uint64_t count) override;
  // Bytes before `pos` are let go; the source gives them again if asked.
  void passed(std::uint64_t pos) override { kept_.forget_before(pos); }
  const KeptBytes& kept() const { return kept_; }

 private:
  ByteSource& source_;
  std::uint64_t size_;
  KeptBytes kept_;
  std::vector<std::uint8_t> ahead_;  // [ahead_pos_, ahead_pos_ + ahead_.size())
  std::uint64_t ahead_pos_ = 0;
};

// A stream read once. Its size, which the listing needs from the start (to end
// ranges and to resolve boxes that run to the end of the file), is only known
// at its end, so the listing runs twice:
//
// 1. gather() runs `listing` on a view of unknown size (as large as any file)
//    and reads the stream as it asks: bytes it asks for are kept, bytes it
//    passes over are dropped, and at the first read the stream cannot complete
//    (a box that claims more than is left) the stream's end is known and the
//    pass stops, keeping what there was. The rest of the stream is counted.
// 2. Views made after gather() have the stream's true size, and are served
//    from what was kept. The listing reads in file order and stops a range
//    where the file ends: with the true size it reads what the first pass read,
//    or less, with one exception: a box whose size field is 0 runs to the end
//    of the stream, so from its header on the stream is kept, until a listing
//    of the stream cut where it now stands no longer reads into it (checked
//    each time what is kept from there doubles). Inside a box that declares
//    its end, a box of size 0 fits only when the stream ends by then, and is
//    then listed whole, though this pass found it too long: so the stream is
//    kept at least until it has gone past every end declared before that header.
class StreamReads final : public FileReads {
 public:
  // `listing` lists a view, its output discarded.
  StreamReads(ByteStream& stream, std::function<void(const FileView&)> listing);
  std::uint64_t size() const override { return size_; }
  Bytes bytes(std::uint64_t pos, std::uint64_t count) override;
  void reaches_end(std::uint64_t pos) override;
  void declares_end(std::uint64_t end) override;
  void will_come_back(std::uint64_t pos) override;
  void comes_back_done() override;
  // Keeps the table while gathering, as the listing asked for it.
  void read_later(const FourCC& type, std::uint64_t pos, std::uint64_t count) override;

  // The first pass; returns the stream's size. Throws ReadFailed, std::bad_alloc.
  std::uint64_t gather();
  const KeptBytes& kept() const { return kept_; }

 private:
  class Probe;
  void fill();
  Bytes fetch(std::uint64_t pos, std::uint64_t count);
  bool probe_needs_tail();
  // Appends the passed-over bytes [pos, end) from what is kept and the tail;
  // false when some of them are in neither.
  bool take_passed(std::uint64_t pos, std::uint64_t end, std::vector<std::uint8_t>& out);

  ByteStream& stream_;
  std::function<void(const FileView&)> listing_;
  std::uint64_t size_;
  bool gathering_ = false;
  bool ended_ = false;
  KeptBytes kept_;
  std::vector<std::uint8_t> block_;  // the stream's bytes [block_pos_, front_)
  std::size_t block_length_ = 0;
  std::uint64_t block_pos_ = 0;
  std::uint64_t front_ = 0;  // bytes taken from the stream so far
  // From a header with a size field of 0: every byte from tail_pos_ to front_.
  std::optional<std::uint64_t> tail_pos_;
  std::vector<std::uint8_t> tail_;
  std::size_t next_probe_ = 0;
  std::uint64_t declared_ = 0;  // the furthest end a header read so far declares
  std::uint64_t keep_until_ = 0;  // the tail is kept while front_ is at or before this
  // While the listing is to come back: the earliest place, and how many will.
  std::uint64_t come_back_to_ = 0;
  std::size_t coming_back_ = 0;
};

}  // namespace boxwalk

// reads.cpp: the bytes a listing reads of a file, fetched when it first asks for
// them and kept while it lists, or until it has passed them.
#include "walk/reads.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace boxwalk {

namespace {

// Ranges up to this size share blocks of SHARED_BLOCK bytes.
constexpr std::size_t SHARED_LIMIT = 16 * 1024;
constexpr std::size_t SHARED_BLOCK = 64 * 1024;
// A stream is read in pieces of up to this size, into one buffer: as much as a
// pipe holds once the platform has made it larger (StreamSource).
constexpr std::size_t STREAM_BLOCK = 1024 * 1024;
// What is kept of a stream after a box that runs to its end, before the first check.
constexpr std::size_t FIRST_PROBE = 1024 * 1024;

// A count the memory of this system can hold, or std::bad_alloc: where size_t
// is 32 bits a range of 4 GiB or more cannot be held, as no memory could.
std::size_t holdable(std::uint64_t count) {
  if (!std::in_range<std::size_t>(count)) throw std::bad_alloc();
  return static_cast<std::size_t>(count);
}

// The first pass reached the end of the stream in the middle of a read.
struct StreamEnded {};

}  // namespace

std::optional<Bytes> KeptBytes::find(std::uint64_t pos, std::uint64_t count) const {
  const auto from = find_from(pos, count);
  if (!from) return std::nullopt;
  return from->first(static_cast<std::size_t>(count));
}

std::optional<Bytes> KeptBytes::find_from(std::uint64_t pos, std::uint64_t count) const {
  // No indexed range lies inside another (note() sees to it), so in the order of
  // their starts their ends rise too: the last range to start at or before pos
  // reaches furthest, and is the only one to look at.
  // A walk reads mostly inside the range it read last (a box's header, then
  // its payload, then its children): that range is tried before the map. Kept
  // bytes never move, and go only in forget_before(), which forgets it too, so
  // it stays valid even when the index has dropped it for a longer range.
  if (last_found_ && pos >= last_found_->first) {
    const std::uint64_t skip = pos - last_found_->first;
    const Range& range = last_found_->second;
    if (skip < range.length && fits(range.length, skip, count)) {
      return Bytes(range.data + skip, static_cast<std::size_t>(range.length - skip));
    }
  }
  auto it = ranges_.upper_bound(pos);
  if (it == ranges_.begin()) return std::nullopt;
  --it;
  const Range& range = it->second;
  const std::uint64_t skip = pos - it->first;
  if (skip >= range.length || !fits(range.length, skip, count)) return std::nullopt;
  last_found_ = *it;
  return Bytes(range.data + skip, static_cast<std::size_t>(range.length - skip));
}

bool KeptBytes::note(std::uint64_t pos, const std::uint8_t* data, std::uint64_t length) {
  held_ += length;
  const std::uint64_t end = add_saturating(pos, length);
  auto after = ranges_.upper_bound(pos);
  if (after != ranges_.begin()) {
    const auto before = std::prev(after);
    if (add_saturating(before->first, before->second.length) >= end) return false;  // held already
  }
  auto it = ranges_.lower_bound(pos);
  it = drop_held(it, end);
  ranges_.emplace_hint(it, pos, Range{data, length});
  return true;
}

std::map<std::uint64_t, KeptBytes::Range>::iterator KeptBytes::drop_held(
    std::map<std::uint64_t, Range>::iterator it, std::uint64_t end) {
  // Their bytes stay where they are, for the spans already handed out; only
  // the index forgets them.
  while (it != ranges_.end() && add_saturating(it->first, it->second.length) <= end) {
    if (last_ == it->first) last_.reset();
    it = ranges_.erase(it);
  }
  return it;
}

std::uint8_t* KeptBytes::add(std::uint64_t pos, std::uint64_t count) {
  const std::size_t size = holdable(count);
  if (last_) {
    // Extends the last shared range in place when [pos, pos + count) goes on from it.
    const auto last_it = ranges_.find(*last_);
    Range& last = last_it->second;
    const std::uint64_t last_end = *last_ + last.length;
    if (last.data + last.length == free_ && pos >= *last_ && pos <= last_end &&
        pos + count > last_end &&
        pos + count - last_end <= static_cast<std::uint64_t>(block_end_ - free_)) {
      const auto grow = static_cast<std::size_t>(pos + count - last_end);
      free_ += grow;
      last.length += grow;
      held_ += grow;
      shared_.held += grow;
      shared_end_ = std::max(shared_end_, pos + count);
      std::uint8_t* const out = const_cast<std::uint8_t*>(last.data) + (pos - *last_);
      drop_held(std::next(last_it), pos + count);
      return out;
    }
  }
  // new[] without (): left unwritten, as make_unique_for_overwrite would, which
  // the browser build's older libc++ lacks.
  if (size > SHARED_LIMIT) {
    Block block;
    block.owned.reset(new std::uint8_t[size]);
    block.held = count;
    std::uint8_t* const out = block.owned.get();
    retire(std::move(block), add_saturating(pos, count));
    note(pos, out, count);
    return out;
  }
  if (static_cast<std::size_t>(block_end_ - free_) < size) {
    Block next;
    next.owned.reset(new std::uint8_t[SHARED_BLOCK]);
    if (shared_.owned) retire(std::move(shared_), shared_end_);
    shared_ = std::move(next);
    shared_end_ = 0;
    // A range goes on only in the block it started in, which is filed under its end.
    last_.reset();
    free_ = shared_.owned.get();
    block_end_ = free_ + SHARED_BLOCK;
  }
  std::uint8_t* const out = free_;
  free_ += size;
  shared_.held += count;
  shared_end_ = std::max(shared_end_, add_saturating(pos, count));
  if (note(pos, out, count)) last_ = pos;
  else last_.reset();
  return out;
}

void KeptBytes::adopt(std::uint64_t pos, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Moving a vector keeps its buffer where it is.
  const std::uint8_t* const data = bytes.data();
  const std::uint64_t length = bytes.size();
  Block block;
  block.adopted = std::move(bytes);
  block.held = length;
  retire(std::move(block), add_saturating(pos, length));
  note(pos, data, length);
}

void KeptBytes::retire(Block&& block, std::uint64_t end) {
  // Taken by reference: when there is no memory to file it, the block is left where it was.
  blocks_.emplace(end, std::move(block));
}

void KeptBytes::forget_before(std::uint64_t pos) {
  // The index's ends rise with its starts, so the ranges to forget are its front.
  auto it = ranges_.begin();
  while (it != ranges_.end() && add_saturating(it->first, it->second.length) <= pos) {
    if (last_ == it->first) last_.reset();
    it = ranges_.erase(it);
  }
  last_found_.reset();
  auto block = blocks_.begin();
  while (block != blocks_.end() && block->first <= pos) {
    held_ -= block->second.held;
    block = blocks_.erase(block);
  }
  if (shared_.owned && shared_end_ <= pos) {
    // Every range in the shared block is forgotten: small ranges fill it again from its start.
    held_ -= shared_.held;
    shared_.held = 0;
    shared_end_ = 0;
    free_ = shared_.owned.get();
    last_.reset();
  }
}

HeldReads::HeldReads(ByteSource& source) : bytes_(static_cast<std::size_t>(source.size())) {
  if (!source.read(0, bytes_.data(), bytes_.size())) throw SourceFailed();
}

SourceReads::SourceReads(ByteSource& source) : source_(source), size_(source.size()) {}

Bytes SourceReads::bytes(std::uint64_t pos, std::uint64_t count) {
  if (count == 0) return {};
  if (const auto kept = kept_.find(pos, count)) return *kept;
  std::uint8_t* const out = kept_.add(pos, count);
  const auto size = static_cast<std::size_t>(count);  // add() has checked it fits
  if (size > SHARED_LIMIT) {
    if (!source_.read(pos, out, size)) throw SourceFailed();
    return {out, size};
  }
  if (!(pos >= ahead_pos_ && fits(ahead_.size(), pos - ahead_pos_, count))) {
    // pos + count <= size_, so the block holds at least the bytes asked for.
    ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(READ_AHEAD, size_ - pos)));
    ahead_pos_ = pos;
    if (!source_.read(pos, ahead_.data(), ahead_.size())) {
      ahead_.clear();
      throw SourceFailed();
    }
  }
  std::memcpy(out, ahead_.data() + (pos - ahead_pos_), size);
  return {out, size};
}

// A listing of the stream as if it ended where the first pass now stands, over
// what is kept: it stops at its first read of a byte that only the tail holds
// (or that nothing holds), which says the tail is still needed.
class StreamReads::Probe final : public FileReads {
 public:
  explicit Probe(const StreamReads& stream) : stream_(stream) {}
  std::uint64_t size() const override { return stream_.front_; }
  Bytes bytes(std::uint64_t pos, std::uint64_t count) override {
    if (count == 0) return {};
    if (const auto kept = stream_.kept_.find(pos, count)) return *kept;
    throw Probe::NeedsTail();
  }
  struct NeedsTail {};

 private:
  const StreamReads& stream_;
};

StreamReads::StreamReads(ByteStream& stream, std::function<void(const FileView&)> listing)
    : stream_(stream), listing_(std::move(listing)),
      size_(std::numeric_limits<std::uint64_t>::max()) {}

std::uint64_t StreamReads::gather() {
  gathering_ = true;
  block_.resize(STREAM_BLOCK);
  try {
    const FileView unknown_size(*this);
    listing_(unknown_size);
  } catch (const StreamEnded&) {
    // The listing asked for bytes past the end: what there was is kept.
  }
  while (!ended_) fill();
  if (tail_pos_) kept_.adopt(*tail_pos_, std::move(tail_));
  tail_pos_.reset();
  std::vector<std::uint8_t>().swap(block_);
  gathering_ = false;
  size_ = front_;
  return size_;
}

void StreamReads::fill() {
  if (coming_back_ > 0 && front_ > come_back_to_ && block_length_ > 0) {
    // The listing will come back to bytes of this block: they are kept.
    const std::uint64_t from = std::max(come_back_to_, block_pos_);
    const auto start = block_.begin() + static_cast<std::ptrdiff_t>(from - block_pos_);
    kept_.adopt(from, std::vector<std::uint8_t>(start, block_.begin() + static_cast<std::ptrdiff_t>(block_length_)));
  }
  const std::size_t got = stream_.read_some(block_.data(), block_.size());
  if (got == 0) {
    ended_ = true;  // the last block stays, for a read that began in it
    return;
  }
  block_pos_ = front_;
  block_length_ = got;
  front_ += got;
  if (!tail_pos_) return;
  tail_.insert(tail_.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(got));
  if (front_ <= keep_until_ || tail_.size() < next_probe_) return;
  if (probe_needs_tail()) {
    next_probe_ = 2 * tail_.size();
  } else {
    // Cut anywhere from here on, the stream is listed without its tail: a box
    // that runs to the end stays past the end of what holds it, or unread.
    tail_pos_.reset();
    std::vector<std::uint8_t>().swap(tail_);
  }
}

bool StreamReads::probe_needs_tail() {
  Probe probe(*this);
  try {
    const FileView cut_here(probe);
    listing_(cut_here);
  } catch (const Probe::NeedsTail&) {
    return true;
  }
  return false;
}

void StreamReads::will_come_back(std::uint64_t pos) {
  if (!gathering_) return;
  come_back_to_ = coming_back_ == 0 ? pos : std::min(come_back_to_, pos);
  ++coming_back_;
}

void StreamReads::comes_back_done() {
  if (gathering_ && coming_back_ > 0) --coming_back_;
}

void StreamReads::read_later(const FourCC&, std::uint64_t pos, std::uint64_t count) {
  // Asked for, so kept: a pipe costs the memory of its sample tables. Kept
  // whole, whoever reads them: a table the stream's end cuts decodes here (its
  // end unknown yet) but is previewed in the listing that knows the end, which
  // may read all of it (a preview that looks like text).
  if (gathering_) (void)bytes(pos, count);
}

void StreamReads::declares_end(std::uint64_t end) { declared_ = std::max(declared_, end); }

void StreamReads::reaches_end(std::uint64_t pos) {
  if (!gathering_) return;
  // A box that holds this one may declare an end: if the stream ends by then,
  // this box fits and is listed, though on a stream of unknown size it did not.
  if (declared_ > pos) keep_until_ = std::max(keep_until_, declared_);
  if (tail_pos_ || pos >= front_) return;
  // The header was just read, so its bytes are kept or in the block; one read
  // again later has been seen before, and either started the tail then or was
  // found not to need it, and may have nothing to start one from.
  std::vector<std::uint8_t> tail;
  if (!take_passed(pos, block_pos_, tail)) return;
  const auto block_start = block_.begin();
  const std::uint64_t from = std::max(pos, block_pos_) - block_pos_;
  tail.insert(tail.end(), block_start + static_cast<std::ptrdiff_t>(from),
              block_start + static_cast<std::ptrdiff_t>(block_length_));
  tail_ = std::move(tail);
  tail_pos_ = pos;
  next_probe_ = std::max(FIRST_PROBE, 2 * tail_.size());
}

bool StreamReads::take_passed(std::uint64_t pos, std::uint64_t end, std::vector<std::uint8_t>& out) {
  for (std::uint64_t at = pos; at < end;) {
    Bytes from;
    if (const auto kept = kept_.find_from(at)) {
      from = *kept;
    } else if (tail_pos_ && at >= *tail_pos_) {
      from = Bytes(tail_).subspan(static_cast<std::size_t>(at - *tail_pos_));
    } else {
      return false;
    }
    from = from.first(static_cast<std::size_t>(std::min<std::uint64_t>(from.size(), end - at)));
    if (out.size() + from.size() > out.max_size()) throw std::bad_alloc();
    out.insert(out.end(), from.begin(), from.end());
    at += from.size();
  }
  return true;
}

Bytes StreamReads::bytes(std::uint64_t pos, std::uint64_t count) {
  if (count == 0) return {};
  if (const auto kept = kept_.find(pos, count)) return *kept;
  if (!gathering_) throw StreamPassedOver();
  return fetch(pos, count);
}

Bytes StreamReads::fetch(std::uint64_t pos, std::uint64_t count) {
  // Taken as it arrives, so that a count the stream does not have (a box that
  // claims more than is left) costs only what the stream does have.
  std::vector<std::uint8_t> got;
  got.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, FIRST_PROBE)));
  while (got.size() < count) {
    const std::uint64_t at = pos + got.size();
    if (at < block_pos_) {
      // Passed over already: a read that begins in bytes kept before (a header
      // read again with its 64-bit size) has them there, else the tail has them.
      if (!take_passed(at, std::min(block_pos_, pos + count), got)) throw StreamPassedOver();
      continue;
    }
    while (at >= front_ && !ended_) fill();
    if (at >= front_) {
      kept_.adopt(pos, std::move(got));
      throw StreamEnded();
    }
    const auto from = block_.begin() + static_cast<std::ptrdiff_t>(at - block_pos_);
    const std::uint64_t take = std::min(count - got.size(), front_ - at);
    if (got.size() + take > got.max_size()) throw std::bad_alloc();
    got.insert(got.end(), from, from + static_cast<std::ptrdiff_t>(take));
  }
  if (count > SHARED_LIMIT) {
    kept_.adopt(pos, std::move(got));
    return *kept_.find(pos, count);
  }
  std::uint8_t* const out = kept_.add(pos, count);
  std::memcpy(out, got.data(), got.size());
  return {out, got.size()};
}

}  // namespace boxwalk

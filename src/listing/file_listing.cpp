// file_listing.cpp: one file's listing: the banner, the reads and what came of it.
#include "listing/file_listing.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>

#include "listing/walker.h"

namespace boxwalk {

namespace {

// Takes the records of a listing whose only purpose is the reads it makes:
// it walks as the printer it stands in for (`like`) has the listing walk.
class NoPrinter final : public Printer {
 public:
  explicit NoPrinter(const Printer& like) : zero_size_malformed_(like.zero_size_malformed()) {}
  void file_opened(std::string_view) override {}
  void file_read(std::string_view, std::uint64_t) override {}
  void file_failed(std::string_view, std::string_view) override {}
  void next_file() override {}
  void moov_box(const BoxRecord&) override {}
  void container(const BoxRecord&, bool) override {}
  void leaf(const BoxRecord&, const ByteRun&) override {}
  void decoded(const BoxRecord&, std::span<const DecodedValue>) override {}
  void entry(const EntryRecord&) override {}
  void item(const ItemRecord&) override {}
  void freeform(const FreeformRecord&) override {}
  void key(const KeyRecord&) override {}
  void xtra_tag(const XtraRecord&) override {}
  void report(const ReportRecord&) override {}
  bool zero_size_malformed() const override { return zero_size_malformed_; }

 private:
  bool zero_size_malformed_;
};

// A file's ByteSource as the reads after the walk see it: a read it cannot do
// inside its size means the file shrank, as for the walk's reads.
class CheckedSource final : public ByteSource {
 public:
  explicit CheckedSource(ByteSource& source) : source_(source) {}
  std::uint64_t size() const override { return source_.size(); }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override {
    if (!fits(source_.size(), pos, count)) return false;
    if (!source_.read(pos, out, count)) throw SourceFailed();
    return true;
  }

 private:
  ByteSource& source_;
};

// The bytes a listing's reads hold (a small file held whole, what a stream
// kept), as a ByteSource.
class HeldSource final : public ByteSource {
 public:
  explicit HeldSource(FileReads& reads) : reads_(reads) {}
  std::uint64_t size() const override { return reads_.size(); }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override {
    if (!fits(reads_.size(), pos, count)) return false;
    const Bytes bytes = reads_.bytes(pos, count);
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
  }

 private:
  FileReads& reads_;
};

void list_silently(const FileView& file, Mode mode, const Printer& like) {
  NoPrinter nothing(like);
  walk_file(file, nothing, mode);
}

// The silent walk of a listing whose facts are gathered: `facts` is told the
// records, walking as `like` would.
void gather_silently(std::string_view path, const FileView& file, Mode mode, const Printer& like,
                     Printer& facts) {
  NoPrinter nothing(like);
  BothPrinters walked(nothing, facts);
  walked.file_read(path, file.size());
  walk_file(file, walked, mode);
}

// Tells `out` that the file could not be read, and returns it.
ListResult unreadable(std::string_view path, Printer& out, const std::string& error) {
  ListResult result{ListResult::Outcome::unreadable, "read: " + error};
  out.file_failed(path, result.error);
  return result;
}

// The walk of `file` into `out`, then what reads it again (`after`, through `again`).
void walk_and_after(const FileView& file, Printer& out, Mode mode, const AfterWalk* after,
                    ByteSource& again) {
  walk_file(file, out, mode);
  if (after != nullptr && *after) (*after)(again);
}

// Tells the size of a file whose bytes the listing needs are held, and lists it.
// `gathered`: the facts were gathered by a silent walk, so `after` runs first
// and the listing is ended (release(true)) once printed.
ListResult list_held(std::string_view path, const FileView& file, Printer& out, Mode mode,
                     const AfterWalk* after, ByteSource& again, bool gathered = false) {
  try {
    if (gathered && after != nullptr && *after) (*after)(again);
    out.file_read(path, file.size());
    if (gathered) {
      walk_file(file, out, mode);
      out.release(true);
    } else {
      walk_and_after(file, out, mode, after, again);
    }
  } catch (const std::bad_alloc&) {
    return {ListResult::Outcome::out_of_memory, {}};
  }
  return {};
}

// Lists a file whose bytes are held (a small file, a stream gathered) while
// `facts` gathers from it: one walk into both, its listing held by `out`, then
// `after`, then the listing written; a listing too long to hold is walked
// twice, silently into `facts`, then printed.
ListResult list_kept(std::string_view path, const FileView& file, Printer& out, Mode mode,
                     const AfterWalk* after, ByteSource& again, Printer& facts) {
  BothPrinters both(out, facts);
  if (both.hold(HELD_LISTING_LIMIT)) {
    try {
      both.file_read(path, file.size());
      walk_and_after(file, both, mode, after, again);
      both.release(true);
      return {};
    } catch (const ListingTooLong&) {
      both.release(false);
    } catch (const std::bad_alloc&) {
      both.release(false);
      return {ListResult::Outcome::out_of_memory, {}};
    } catch (...) {
      both.release(false);
      throw;
    }
  }
  try {
    gather_silently(path, file, mode, out, facts);
  } catch (const std::bad_alloc&) {
    return {ListResult::Outcome::out_of_memory, {}};
  }
  return list_held(path, file, out, mode, after, again, true);
}

// Lists the file once, its listing held by `out` until the walk ends, then
// written: what a silent walk and the printed one would show, the Size line
// only once every byte the listing needs was read (memory that runs out before
// then makes the file unreadable, as in the silent walk). Nothing when `out`
// cannot hold it or the listing outgrows HELD_LISTING_LIMIT: the two walks then
// list it. A failed read throws SourceFailed.
std::optional<ListResult> list_once(std::string_view path, ByteSource& source, Printer& out,
                                    Mode mode, const AfterWalk* after, Printer* facts) {
  std::optional<BothPrinters> both;
  if (facts != nullptr) both.emplace(out, *facts);
  Printer& walked = both ? static_cast<Printer&>(*both) : out;
  if (!walked.hold(HELD_LISTING_LIMIT)) return std::nullopt;
  try {
    SourceReads reads(source);
    const FileView file(reads);
    walked.file_read(path, file.size());
    CheckedSource again(source);
    walk_and_after(file, walked, mode, after, again);
  } catch (const ListingTooLong&) {
    walked.release(false);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    walked.release(false);
    return unreadable(path, out, "out of memory");
  } catch (...) {
    walked.release(false);
    throw;
  }
  try {
    walked.release(true);
  } catch (const std::bad_alloc&) {
    return ListResult{ListResult::Outcome::out_of_memory, {}};
  }
  return ListResult{};
}

// A read that failed while the file was listed, as a result.
template <class List>
ListResult guarded(List list) {
  try {
    return list();
  } catch (const SourceFailed&) {
    return {ListResult::Outcome::shrank, {}};
  } catch (const StreamPassedOver&) {
    return {ListResult::Outcome::passed_over, {}};
  }
}

}  // namespace

std::string result_line(const ListResult& result, std::string_view file) {
  switch (result.outcome) {
    case ListResult::Outcome::listed: return {};
    case ListResult::Outcome::unreadable:
      return "[boxwalk] ERROR: " + std::string(file) + result.error + "\n";
    case ListResult::Outcome::shrank: return std::string(FILE_SHRANK_LINE);
    case ListResult::Outcome::out_of_memory: return fatal_line("out of memory");
    case ListResult::Outcome::passed_over:
      return fatal_line("the listing needed bytes of the stream it had passed over");
  }
  return {};
}

int result_status(const ListResult& result) {
  switch (result.outcome) {
    case ListResult::Outcome::listed: return 0;
    case ListResult::Outcome::unreadable: return 1;
    default: return 2;
  }
}

ListResult list_source(std::string_view path, ByteSource& source, Printer& out, Mode mode,
                       const AfterWalk* after, Printer* facts) {
  return guarded([&] {
    if (source.size() <= READ_AHEAD) {
      // Held whole before its Size line, a small file is listed once: a folder
      // of photos costs one walk a file, not two.
      std::optional<HeldReads> held;
      try {
        held.emplace(source);
      } catch (const std::bad_alloc&) {
        return unreadable(path, out, "out of memory");
      }
      HeldSource again(*held);
      if (facts != nullptr) return list_kept(path, FileView(*held), out, mode, after, again, *facts);
      return list_held(path, FileView(*held), out, mode, after, again);
    }
    if (std::optional<ListResult> held = list_once(path, source, out, mode, after, facts)) return *held;
    SourceReads reads(source);
    const FileView file(reads);
    // A silent listing first reads (and keeps) what the listing will show, so that
    // bytes that cannot be held fail the file before its Size line, as a file that
    // cannot be read at all does; the listing itself then reads only kept bytes.
    try {
      if (facts != nullptr) {
        gather_silently(path, file, mode, out, *facts);
      } else {
        list_silently(file, mode, out);
      }
    } catch (const std::bad_alloc&) {
      return unreadable(path, out, "out of memory");
    }
    CheckedSource again(source);
    return list_held(path, file, out, mode, after, again, facts != nullptr);
  });
}

ListResult list_stream(std::string_view path, ByteStream& stream, Printer& out, Mode mode,
                       const AfterWalk* after, Printer* facts) {
  return guarded([&] {
    StreamReads reads(stream, [mode, &out](const FileView& file) { list_silently(file, mode, out); });
    try {
      reads.gather();
    } catch (const ReadFailed& failure) {
      return unreadable(path, out, failure.error);
    } catch (const std::bad_alloc&) {
      return unreadable(path, out, "out of memory");
    }
    HeldSource again(reads);
    if (facts != nullptr) return list_kept(path, FileView(reads), out, mode, after, again, *facts);
    return list_held(path, FileView(reads), out, mode, after, again);
  });
}

ListResult list_file(const NativeChar* path, Printer& out, Mode mode, const AfterWalk* after,
                     Printer* facts) {
  const std::string path_text = argument_text(path);
  out.file_opened(path_text);
  if (facts != nullptr) facts->file_opened(path_text);
  std::string error;
  const bool standard_input = path[0] == '-' && path[1] == 0;
  const auto input = standard_input ? open_standard_input(error) : open_input(path, error);
  if (!input) return unreadable(path_text, out, error);
  if (input->stream) return list_stream(path_text, *input->stream, out, mode, after, facts);
  ListResult result = list_source(path_text, *input->file, out, mode, after, facts);
  // A listing that read nothing past a cut still must not end as a success.
  if (result.outcome == ListResult::Outcome::listed && input->file->shrank()) {
    result.outcome = ListResult::Outcome::shrank;
  }
  return result;
}

}  // namespace boxwalk

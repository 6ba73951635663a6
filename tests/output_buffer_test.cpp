// output_buffer_test.cpp: when the program's output buffer hands text to the
// platform writer.
#include "platform/output_buffer.h"
#include "print/text_printer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace boxwalk::test {
namespace {

// Records each write the buffer makes.
struct RecordingSink {
  std::vector<std::string>* writes;
  void write(const char* data, std::size_t size) const { writes->emplace_back(data, size); }
};

TEST(OutputBuffer, BufferedUntilLineBreakOrFlush) {
  std::vector<std::string> writes;
  OutputBuffer<RecordingSink> buffer(RecordingSink{&writes}, true);
  std::ostream out(&buffer);

  out << "moov (size=8";
  EXPECT_TRUE(writes.empty());
  out << ", @ 0)\n";
  EXPECT_EQ(writes, std::vector<std::string>{"moov (size=8, @ 0)\n"});

  // A line feed inside a text from the file is a line break too.
  out.write("name=\"a\nb", 9);
  EXPECT_EQ(writes.back(), "name=\"a\nb");
  out << "\"";
  EXPECT_EQ(writes.size(), 2u);
  out.flush();
  EXPECT_EQ(writes.back(), "\"");
  out.flush();  // nothing pending, nothing written
  EXPECT_EQ(writes.size(), 3u);
}

TEST(OutputBuffer, UnbufferedWritesAtOnce) {
  std::vector<std::string> writes;
  {
    OutputBuffer<RecordingSink> buffer(RecordingSink{&writes}, false);
    std::ostream err(&buffer);
    err << "Usage: ";
    err.put('x');
    EXPECT_EQ(writes, (std::vector<std::string>{"Usage: ", "x"}));
  }
  // What is pending when the buffer goes is written, not lost.
  std::vector<std::string> last;
  {
    OutputBuffer<RecordingSink> buffer(RecordingSink{&last}, true);
    std::ostream out(&buffer);
    out << "tail";
  }
  EXPECT_EQ(last, std::vector<std::string>{"tail"});
}

// On a terminal a buffered stream writes a line at its flush, escaped, with
// only its final line feed kept; an unbuffered one escapes each write.
TEST(OutputBuffer, TerminalEscapesWholeLines) {
  std::vector<std::string> writes;
  {
    OutputBuffer<RecordingSink> buffer(RecordingSink{&writes}, true, true);
    std::ostream out(&buffer);
    const std::string_view line = "name=\"a\nb\x1b[2J\"\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    EXPECT_TRUE(writes.empty());
    out.flush();
    EXPECT_EQ(writes, std::vector<std::string>{"name=\"a\\nb\\x1b[2J\"\n"});
    out << "tail\r";
  }
  EXPECT_EQ(writes.back(), "tail\\r");
  EXPECT_EQ(writes.size(), 2u);

  std::vector<std::string> err_writes;
  OutputBuffer<RecordingSink> buffer(RecordingSink{&err_writes}, false, true);
  std::ostream err(&buffer);
  const std::string_view usage = "Usage: a\x9b\nb <input.mp4>\n";
  err.write(usage.data(), static_cast<std::streamsize>(usage.size()));
  err.put('\n');
  EXPECT_EQ(err_writes, (std::vector<std::string>{"Usage: a\\x9b\\nb <input.mp4>\n", "\n"}));
}

// Holding records, a flush writes only once the records held reach the limit,
// and never part of one; write_held and the end of the buffer write the rest.
TEST(OutputBuffer, HeldRecordsWrittenAtTheLimit) {
  std::vector<std::string> writes;
  {
    OutputBuffer<RecordingSink> buffer(RecordingSink{&writes}, true);
    buffer.hold_records();
    std::ostream out(&buffer);
    const std::string record = std::string(1023, 'r') + "\n";
    for (std::size_t i = 1; i < HELD_RECORDS_LIMIT / record.size(); ++i) {
      out << record;
      out.flush();
    }
    EXPECT_TRUE(writes.empty());
    out << record;  // the limit reached, written at the record's flush
    EXPECT_TRUE(writes.empty());
    out.flush();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size(), HELD_RECORDS_LIMIT);

    // A record longer than the limit goes whole, with what was held before it.
    out << "a\n";
    out.flush();
    const std::string long_record = std::string(HELD_RECORDS_LIMIT + 5, 'l') + "\n";
    out << long_record;
    EXPECT_EQ(writes.size(), 1u);
    out.flush();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], "a\n" + long_record);

    out << "b\n";
    out.flush();
    EXPECT_EQ(writes.size(), 2u);
    buffer.write_held();
    EXPECT_EQ(writes.back(), "b\n");
    buffer.write_held();  // nothing held, nothing written
    EXPECT_EQ(writes.size(), 3u);
    out << "c\n";
  }
  EXPECT_EQ(writes.back(), "c\n");
  EXPECT_EQ(writes.size(), 4u);
}

// A terminal, and standard error, keep writing each line as it comes.
TEST(OutputBuffer, HoldingRecordsNotOnATerminalOrUnbuffered) {
  for (const auto& [buffered, terminal] : {std::pair{true, true}, std::pair{false, false}}) {
    std::vector<std::string> writes;
    OutputBuffer<RecordingSink> buffer(RecordingSink{&writes}, buffered, terminal);
    buffer.hold_records();
    std::ostream out(&buffer);
    out << "{}\n";
    out.flush();
    out << "{}\n";
    out.flush();
    EXPECT_EQ(writes, (std::vector<std::string>{"{}\n", "{}\n"})) << buffered << terminal;
  }
}

// A printer's held lines go out as they would have: each its own write, a line
// feed inside one escaped on a terminal; past the limit, the listing is too long.
TEST(ListingLines, HeldLinesWrittenOneByOne) {
  std::vector<std::string> writes;
  OutputBuffer<RecordingSink> buffer(RecordingSink{&writes}, true, true);
  std::ostream out(&buffer);
  ListingLines lines(out, finding_text);
  EXPECT_TRUE(lines.hold(13));
  lines.write("n=\"a\nb\"\n");  // 8 bytes
  lines.write("udta\n");         // 13 in all: the limit, not past it
  EXPECT_THROW(lines.write("\n"), ListingTooLong);
  EXPECT_TRUE(writes.empty());
  lines.release(true);
  EXPECT_EQ(writes, (std::vector<std::string>{"n=\"a\\nb\"\n", "udta\n"}));

  // Forgotten, and written at once again after the release.
  lines.hold(13);
  lines.write("gone\n");
  lines.release(false);
  lines.write("moov\n");
  EXPECT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes.back(), "moov\n");
}

}  // namespace
}  // namespace boxwalk::test

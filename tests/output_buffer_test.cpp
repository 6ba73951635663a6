// output_buffer_test.cpp: when the program's output buffer hands text to the
// platform writer.
#include "platform/output_buffer.h"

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

}  // namespace
}  // namespace boxwalk::test

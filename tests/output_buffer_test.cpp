// output_buffer_test.cpp: when the program's output buffer hands text to the
// platform writer.
#include "output_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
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

}  // namespace
}  // namespace boxwalk::test

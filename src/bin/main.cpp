// main.cpp: the entry point: the standard streams, and the guard that turns
// running out of memory into a fatal message.
#include <new>
#include <ostream>

#include "bin/command_line.h"
#include "platform/output_buffer.h"
#include "platform/platform.h"

namespace {

int guarded_main(int argc, const boxwalk::NativeChar* const* argv) {
  const auto out_buffer = boxwalk::standard_output_buffer();
  const auto err_buffer = boxwalk::standard_error_buffer();
  std::ostream out(out_buffer.get());
  std::ostream err(err_buffer.get());
  try {
    return boxwalk::run(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    // Records held back are written before the fatal line, as they would have been
    // one by one (writing them allocates nothing).
    if (auto* records = dynamic_cast<boxwalk::RecordOutput*>(out_buffer.get())) records->write_held();
    boxwalk::fatal("out of memory");
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return guarded_main(argc, argv); }
#else
int main(int argc, char** argv) { return guarded_main(argc, argv); }
#endif

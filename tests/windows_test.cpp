// windows_test.cpp: what only Windows has: wide paths and arguments, system
// error codes, share modes, pipes, standard handles and faults in a mapped view.
#ifdef _WIN32

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "mp4_bytes.h"
#include "platform/platform.h"
#include "run_program.h"

namespace boxwalk::test {
namespace {

// "tag" é 漢 😀 ".mp4": two, three and four UTF-8 bytes, the last a surrogate pair in UTF-16.
constexpr const wchar_t* WIDE_NAME = L"tag\u00E9\u6F22\U0001F600.mp4";
constexpr const char* UTF8_NAME = "tag\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80.mp4";

// 72 bytes: ftyp, a moov of mvhd and an empty udta, then free.
ByteVec small_clip() {
  return cat({box("ftyp", repeat(0, 16)),
              box("moov", cat({box("mvhd", repeat(0, 8)), box("udta", {})})),
              box("free", repeat(0, 8))});
}

// Runs boxwalk from the scratch folder with a wide argument text, as typed
// after the program's name, so that no narrow code page stands in between.
RunResult run_boxwalk_wide(const std::wstring& args) {
  const auto dir = scratch_dir();
  const auto out_path = dir / "stdout.txt";
  const auto err_path = dir / "stderr.txt";
  const std::wstring exe = std::filesystem::path(BOXWALK_EXE).wstring();
  const std::wstring command = L"\"\"" + exe + L"\" " + args + L" >\"" + out_path.wstring() +
                               L"\" 2>\"" + err_path.wstring() + L"\"\"";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const int status = _wsystem(command.c_str());
  std::filesystem::current_path(previous);
  return {read_whole(out_path), read_whole(err_path), status};
}

TEST(WindowsPaths, NonAsciiNameOpensAndPrintsAsUtf8) {
  const ByteVec clip = small_clip();
  write_whole(scratch_dir() / WIDE_NAME, clip);
  const RunResult r = run_boxwalk_wide(std::wstring(L"\"") + WIDE_NAME + L"\"");
  EXPECT_EQ(r.out, std::string("[boxwalk] File: ") + UTF8_NAME +
                       "\n[boxwalk] Size: 72 bytes\n\n"
                       "moov (size=32, @ 24)\n"
                       "  mvhd (size=16, @ 32)\n"
                       "  udta (size=8, @ 48)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The message text belongs to the system (and its language); the form and the code do not.
void expect_read_error(const RunResult& r, const std::string& path, int code) {
  EXPECT_EQ(r.out, "[boxwalk] File: " + path + "\n");
  const std::string head = "[boxwalk] ERROR: read: ";
  const std::string tail = " (os error " + std::to_string(code) + ")\n";
  ASSERT_GT(r.err.size(), head.size() + tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  const std::string message = r.err.substr(head.size(), r.err.size() - head.size() - tail.size());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  EXPECT_NE(message.back(), ' ');
  EXPECT_EQ(r.status, 1);
}

TEST(WindowsPaths, LoadFailuresCarryTheSystemCode) {
  SCOPED_TRACE("missing file: ERROR_FILE_NOT_FOUND");
  const std::string missing = (scratch_dir() / "no_such_file.mp4").string();
  expect_read_error(run_boxwalk_args({missing}), missing, 2);

  SCOPED_TRACE("directory: ERROR_ACCESS_DENIED");
  const std::string dir = scratch_dir().string();
  expect_read_error(run_boxwalk_args({dir}), dir, 5);
}

// A lone surrogate in the argument still gives a File line of valid UTF-8.
TEST(WindowsPaths, LoneSurrogateArgumentPrintsReplacement) {
  const RunResult r = run_boxwalk_wide(L"\"ab\xD800z.mp4\"");
  expect_read_error(r, "ab\xEF\xBF\xBDz.mp4", 2);
}

TEST(ArgumentText, Utf16ToUtf8) {
  struct Row {
    const char* name;
    std::wstring arg;
    std::string want;
  };
  const Row rows[] = {
      {"ASCII", L"clip.mp4", "clip.mp4"},
      {"empty", L"", ""},
      {"two- and three-byte forms", L"\u00E9\u6F22", "\xC3\xA9\xE6\xBC\xA2"},
      {"surrogate pair", L"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate at the end", L"a\xD83D", "a\xEF\xBF\xBD"},
      {"lone low surrogate", L"\xDE00" L"b", "\xEF\xBF\xBD" "b"},
      {"high surrogate before a plain unit", L"\xD83D" L"c", "\xEF\xBF\xBD" "c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(argument_text(row.arg.c_str()), row.want);
  }
}

TEST(OsErrorText, TrimmedMessageAndCode) {
  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  const std::string tail = " (os error 2)";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;

  // A code the system has no message for still gives a text and its code.
  EXPECT_EQ(os_error_text(0x7FFFFFF0), "unknown error (os error 2147483632)");
}

// Every byte of the input at `path`: a disk file by positioned reads (the
// second half first), anything else as a stream read to its end.
std::string loaded_bytes(const std::wstring& path) {
  std::string error;
  auto opened = open_input(path.c_str(), error);
  EXPECT_TRUE(opened) << error;
  if (!opened) return {};
  std::string bytes;
  if (opened->file) {
    bytes.resize(static_cast<std::size_t>(opened->file->size()));
    auto* const out = reinterpret_cast<std::uint8_t*>(bytes.data());
    const std::size_t half = bytes.size() / 2;
    EXPECT_TRUE(opened->file->read(half, out + half, bytes.size() - half));
    EXPECT_TRUE(opened->file->read(0, out, half));
    std::uint8_t byte = 0;
    EXPECT_FALSE(opened->file->read(bytes.size(), &byte, 1));
    return bytes;
  }
  std::uint8_t block[65536];
  while (const std::size_t got = opened->stream->read_some(block, sizeof block)) {
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  return bytes;
}

TEST(LoadFile, RegularAndEmptyFiles) {
  const auto path = scratch_dir() / "load.bin";
  const ByteVec clip = small_clip();
  write_whole(path, clip);
  EXPECT_EQ(loaded_bytes(path.wstring()), std::string(clip.begin(), clip.end()));

  write_whole(path, {});
  EXPECT_EQ(loaded_bytes(path.wstring()), "");
}

// Another program holding the file open for writing and deleting must not stop the listing.
TEST(LoadFile, SharesWriteAndDelete) {
  const auto path = scratch_dir() / "held.bin";
  write_whole(path, str("held open"));
  const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(loaded_bytes(path.wstring()), "held open");
  CloseHandle(writer);
}

// A pipe is a stream: it is read until its writer closes it.
TEST(LoadFile, ReadsPipeToItsEnd) {
  // One read's worth of the pipe buffer and more; and many of the 1 MiB pieces
  // a stream is listed in.
  for (const std::size_t size : {std::size_t{100000}, (std::size_t{40} << 20) + 3}) {
    SCOPED_TRACE(size);
    const std::wstring name =
        L"\\\\.\\pipe\\boxwalk_test_" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string payload(size, 'p');
    for (std::size_t i = 0; i < size; i += 4093) payload[i] = static_cast<char>('a' + i % 26);
    std::thread writer([&] {
      if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD wrote = 0;
        WriteFile(server, payload.data(), static_cast<DWORD>(payload.size()), &wrote, nullptr);
        FlushFileBuffers(server);
      }
      CloseHandle(server);
    });
    const std::string loaded = loaded_bytes(name);
    writer.join();
    ASSERT_EQ(loaded.size(), payload.size());
    EXPECT_TRUE(loaded == payload);
  }
}

// An inheritable handle to `path`, for a child's standard stream.
HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts boxwalk on `path` with `out` and `err` as its standard output and error.
HANDLE start_boxwalk(const std::filesystem::path& path, HANDLE out, HANDLE err) {
  std::wstring command = L"\"" + std::filesystem::path(BOXWALK_EXE).wstring() + L"\" \"" +
                         path.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD wait_for_exit(HANDLE process) {
  WaitForSingleObject(process, 60 * 1000);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

// A listing of about 4 MB: a moov of 200,000 empty children, far more than a pipe holds.
ByteVec long_listing_file() {
  ByteVec children;
  for (int i = 0; i < 200000; ++i) {
    const ByteVec child = box("free", {});
    children.insert(children.end(), child.begin(), child.end());
  }
  return box("moov", children);
}

TEST(StandardOutput, FailedWritesEndWithStatusTwo) {
  const auto dir = scratch_dir();
  const auto clip = dir / "long.mp4";
  write_whole(clip, long_listing_file());
  const auto err_path = dir / "child_stderr.txt";

  {
    SCOPED_TRACE("standard output open for reading only: a fatal message");
    write_whole(dir / "read_only.txt", {});
    const HANDLE out = inheritable_file(dir / "read_only.txt", GENERIC_READ, OPEN_EXISTING);
    const HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    const HANDLE child = start_boxwalk(clip, out, err);
    CloseHandle(out);
    CloseHandle(err);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(wait_for_exit(child), 2u);
    const std::string text = read_whole(err_path);
    const std::string head = "[boxwalk] fatal: cannot write to standard output: ";
    const std::string tail = " (os error 5)\n";
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  {
    SCOPED_TRACE("the reader of a pipe leaves: quietly");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    // The child must not hold the read end too, or the pipe would never break.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    const HANDLE child = start_boxwalk(clip, write_end, err);
    CloseHandle(write_end);
    CloseHandle(err);
    ASSERT_NE(child, nullptr);
    char first[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(read_end, first, sizeof first, &got, nullptr));
    EXPECT_EQ(std::string(first, got).substr(0, 10), "[boxwalk] ");
    CloseHandle(read_end);
    EXPECT_EQ(wait_for_exit(child), 2u);
    EXPECT_EQ(read_whole(err_path), "");
  }
}

// A file cut after it was opened (another program holds it for writing):
// reads past the cut fail, and the size check tells.
TEST(LoadFile, CutAfterOpening) {
  const auto path = scratch_dir() / "cut.bin";
  write_whole(path, repeat('c', 10000));
  std::string error;
  auto opened = open_input(path.c_str(), error);
  ASSERT_TRUE(opened && opened->file) << error;
  EXPECT_FALSE(opened->file->shrank());
  const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  LARGE_INTEGER cut{};
  cut.QuadPart = 6000;
  EXPECT_TRUE(SetFilePointerEx(writer, cut, nullptr, FILE_BEGIN) && SetEndOfFile(writer));
  CloseHandle(writer);
  std::uint8_t bytes[100];
  EXPECT_TRUE(opened->file->read(5900, bytes, 100));
  EXPECT_FALSE(opened->file->read(5950, bytes, 100));
  EXPECT_TRUE(opened->file->shrank());
}

}  // namespace
}  // namespace boxwalk::test

#endif  // _WIN32

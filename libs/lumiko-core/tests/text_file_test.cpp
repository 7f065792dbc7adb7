// Reading files: what is read, what is refused, and the caps.
#include "lumiko/core/text_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumiko::core;

// Each row reads one entry with a cap and a link rule. Either the bytes or the error's text must
// match, never both.
TEST(ReadFile, WhatIsReadAndWhatIsRefused) {
  lumiko::core::testing::TempFolder tmp;
  const fs::path dir = tmp.path();
  std::ofstream(dir / "ten.txt") << "0123456789";
  std::ofstream(dir / "empty.txt");
  fs::create_symlink(dir / "ten.txt", dir / "link.txt");
  // This device never ends and the pipe below has no writer, so a plain open and read would run on
  // or block. Both must be refused by their kind, before any content is read.
  fs::create_symlink("/dev/zero", dir / "zero.txt");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.txt");
  struct Case {
    const char* name;
    std::uint64_t cap;
    Links links;
    std::optional<std::string> bytes;  // or the error's text
    std::string error = {};
  };
  // The cap is inclusive: ten bytes pass with a cap of 10 and fail with 9, and an empty file
  // passes with 0. Following a link only moves the check to its target, so a link to a device is
  // still not a file.
  const Case cases[] = {
      {"ten.txt", 10, Links::refuse, "0123456789"},
      {"ten.txt", 9, Links::refuse, std::nullopt, "larger than 9 bytes"},
      {"empty.txt", 0, Links::refuse, ""},
      {"link.txt", 10, Links::refuse, std::nullopt, "not a file"},
      {"link.txt", 10, Links::follow, "0123456789"},
      {"zero.txt", 10, Links::refuse, std::nullopt, "not a file"},
      {"zero.txt", 10, Links::follow, std::nullopt, "not a file"},
      {"pipe.txt", 10, Links::follow, std::nullopt, "not a file"},
      {"folder.txt", 10, Links::follow, std::nullopt, "not a file"},
      {"missing.txt", 10, Links::follow, std::nullopt, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto read = read_file_bytes(dir / c.name, c.cap, c.links);
    if (c.bytes) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(*read, *c.bytes) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().message, c.error) << c.name;
    }
  }
  // The message alone doesn't tell callers a missing file from an unusable one; the kind does.
  // These calls rely on the default cap and link rule.
  EXPECT_EQ(read_file_bytes(dir / "missing.txt").error().kind, ErrorKind::not_found);
  EXPECT_EQ(read_file_bytes(dir / "pipe.txt").error().kind, ErrorKind::invalid_data);
}

TEST(ReadFile, AFileThatGrowsPastItsCapWhileReadIsRefused) {
  // /proc files say size 0 and then give more: the cap holds for the bytes read.
  const auto read = read_file_bytes("/proc/self/maps", 16, Links::follow);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "larger than 16 bytes");
}

// The byte 0xFF occurs nowhere in valid UTF-8, so one of them is enough to have the whole file
// refused.
TEST(ReadFile, TextMustBeUtf8) {
  lumiko::core::testing::TempFolder tmp;
  std::ofstream(tmp.path() / "bad.txt") << "\xff";
  EXPECT_EQ(read_text_file(tmp.path() / "bad.txt").error().message, "stream did not contain valid UTF-8");
}

}  // namespace

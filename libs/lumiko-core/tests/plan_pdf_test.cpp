/*
 * Checks export_plan_pdf against real files in a temporary folder. The export takes text in which
 * one character stands for one byte, so as_text builds that form from raw bytes and read_bytes
 * fetches the file for an exact comparison. The refusals cover text that is no such PDF, a target
 * inside a .ssproj folder and a parent folder that does not exist.
 */
#include "lumiko/core/plan_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte 0..255 as the text the page sends: one character per byte, in UTF-8.
std::string as_text(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // Bytes below 0x80 are the same in UTF-8; the rest take two bytes. 0xE9 becomes 0xC3 (0xC0 |
    // 3) followed by 0xA9 (0x80 | 0x29).
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

TEST(PlanPdf, RefusesWhatIsNotAPdf) {
  testing::TempFolder tmp;
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"the header alone", "%PDF"},
      {"empty", ""},
      {"another file", "PK\x03\x04 zip"},
      {"a character above U+00FF", "%PDF-1.3 \xE2\x82\xAC"},
      {"broken UTF-8", "%PDF-1.3 \xC3"},
      {"a lone continuation byte", "%PDF-1.3 \x80"},
  };
  for (const auto& c : cases) {
    auto done = export_plan_pdf(tmp / "plan.pdf", c.text);
    ASSERT_FALSE(done) << c.why;
    EXPECT_EQ(done.error(), "not a PDF") << c.why;
  }
  EXPECT_FALSE(fs::exists(tmp / "plan.pdf"));
}

TEST(PlanPdf, EveryByteComesBackExactly) {
  testing::TempFolder tmp;
  std::string bytes = "%PDF-1.3\n%";
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  bytes += "\n%%EOF\n";
  ASSERT_TRUE(export_plan_pdf(tmp / "plan.pdf", as_text(bytes)));
  EXPECT_EQ(read_bytes(tmp / "plan.pdf"), bytes);
  // a plain ASCII text is written as it stands
  ASSERT_TRUE(export_plan_pdf(tmp / "ascii.pdf", "%PDF-1.4\n%%EOF\n"));
  EXPECT_EQ(read_bytes(tmp / "ascii.pdf"), "%PDF-1.4\n%%EOF\n");
}

TEST(PlanPdf, NeverWritesIntoASoundSwitchProject) {
  testing::TempFolder tmp;
  fs::create_directories(tmp / "Club.ssproj");
  auto done = export_plan_pdf(tmp / "Club.ssproj/plan.pdf", "%PDF-1.3\n");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("never writes in a SoundSwitch project"), std::string::npos) << done.error();
  EXPECT_FALSE(fs::exists(tmp / "Club.ssproj/plan.pdf"));
}

TEST(PlanPdf, AMissingFolderNamesThePath) {
  testing::TempFolder tmp;
  auto done = export_plan_pdf(tmp / "no/plan.pdf", "%PDF-1.3\n");
  ASSERT_FALSE(done);
  // Only the start of the message is pinned: the full path and a colon. The reason after it is
  // left open.
  EXPECT_TRUE(done.error().starts_with((tmp / "no/plan.pdf").string() + ": ")) << done.error();
}

}  // namespace
}  // namespace lumiko::core

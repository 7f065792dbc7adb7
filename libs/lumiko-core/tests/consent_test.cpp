/*
 * Tests how the stored consent answers are read and saved. Reading has no error result: a missing
 * or malformed file gives a default Consent, the same as no answer at all. Saving does report
 * failures, as plain text. The two meet in a round trip, which works for an analytics consent just
 * when it carries the revision the reader accepts.
 */
#include "lumiko/core/consent.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lumiko/core/text_file.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

using testing::TempFolder;

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(Consent, ReadsToleratingMissingAndNullMembers) {
  TempFolder dir;
  const auto path = dir.path() / "stats.json";
  // 32 hex digits, the form of identifier that the cases below expect to be read back.
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    Consent expected;
  };
  // Under revision 1 the analytics answer is kept; under 0 or 2 the consent and identifier are
  // dropped and the revision reads as 0. A refusal, {"consent":false}, survives without a
  // revision. In the group that is bad as a whole, one wrong member also discards the valid crash
  // answer: 1.0 does not pass for an integer, 4294967296 is one more than 32 bits hold, and a
  // doubled key spoils the object.
  const Case cases[] = {
      {"{\"consent\":true,\"installId\":\"" + id + "\",\"revision\":1,\"crashReports\":false}",
       Consent{true, id, 1, false}},
      {"{}", Consent{}},
      {"{\"crashReports\":true,\"other\":[1,2]}", Consent{std::nullopt, std::nullopt, 0, true}},
      // an analytics answer given under another revision is forgotten, the crash answer kept
      {"{\"consent\":true,\"installId\":\"" + id + "\",\"revision\":0,\"crashReports\":true}",
       Consent{std::nullopt, std::nullopt, 0, true}},
      {"{\"consent\":true,\"installId\":\"" + id + "\",\"revision\":2}", Consent{}},
      {"{\"consent\":false}", Consent{false, std::nullopt, 0, std::nullopt}},
      // bad as a whole
      {"{\"revision\":-1,\"crashReports\":true}", Consent{}},
      {"{\"revision\":1.5,\"crashReports\":true}", Consent{}},
      {"{\"revision\":1.0,\"crashReports\":true}", Consent{}},
      {"{\"revision\":\"1\",\"crashReports\":true}", Consent{}},
      {"{\"revision\":4294967296,\"crashReports\":true}", Consent{}},
      {"{\"crashReports\":1}", Consent{}},
      {"{\"crashReports\":true,\"crashReports\":true}", Consent{}},
      {"{\"crashReports\":true} x", Consent{}},
      {"[true]", Consent{}},
      {"not json", Consent{}},
  };
  // Each case overwrites the same file, so nothing carries over from the one before.
  for (const auto& c : cases) {
    write(path, c.text);
    EXPECT_EQ(deserialize_consent(path), c.expected) << c.text;
  }
  EXPECT_EQ(deserialize_consent(dir.path() / "missing.json"), Consent{});
}

TEST(Consent, SavesTheFileForm) {
  TempFolder dir;
  // The folder "new" does not exist yet, so saving has to create it.
  const auto path = dir.path() / "new" / "stats.json";
  ASSERT_TRUE(save_consent(path, Consent{std::nullopt, std::nullopt, 0, true}));
  // Pins the exact bytes: unanswered members are written as null instead of being left out, and no
  // line feed follows the closing brace.
  EXPECT_EQ(*read_file_bytes(path),
            "{\n  \"consent\": null,\n  \"installId\": null,\n  \"revision\": 0,\n  \"crashReports\": true\n}");
  // Revision 1 is needed here; with another one the reader would drop the consent and the
  // comparison would fail.
  const Consent given{true, "00112233445566778899aabbccddeeff", 1, std::nullopt};
  ASSERT_TRUE(save_consent(path, given));
  EXPECT_EQ(deserialize_consent(path), given);
}

TEST(Consent, SaveFailuresAnswerTheirText) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path() / "Show.ssproj");
  auto refused = save_consent(dir.path() / "Show.ssproj" / "stats.json", Consent{});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("lumiko never writes in a SoundSwitch project"), std::string::npos);
  // A plain file stands where the folder should be, so this failure comes from the system, unlike
  // the refusal by path above.
  write(dir.path() / "file", "x");
  auto failed = save_consent(dir.path() / "file" / "stats.json", Consent{});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace lumiko::core

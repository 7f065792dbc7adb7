// The user fixture commands through the command table: the folder's files,
// the answers and errors as the page receives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "command_harness.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class FixtureCommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-fixture-commands");
    ASSERT_TRUE(manage_app_state());
  }
  static std::string file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(FixtureCommandsTest, SaveListDeleteRoundTrip) {
  EXPECT_EQ(call("list_user_fixtures").text, R"({"fixtures":[],"broken":[]})");
  EXPECT_FALSE(fs::exists(dir / "fixtures"));

  const json par = {{"model", "Par"}, {"id", "user/acme-par-ab12"}, {"modes", json::array()}};
  EXPECT_EQ(ok("save_user_fixture", {{"fixture", par}}), nullptr);
  EXPECT_TRUE(fs::exists(dir / "fixtures/acme-par-ab12.json"));
  std::ofstream(dir / "fixtures/broken.json") << "{\"id\":";

  const auto listed = call("list_user_fixtures");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.text,
            R"({"fixtures":[{"id":"user/acme-par-ab12","model":"Par","modes":[]}],)"
            R"("broken":[{"file":"broken.json","reason":"not valid JSON"}]})");

  EXPECT_EQ(ok("delete_user_fixture", {{"id", "user/acme-par-ab12"}}), nullptr);
  EXPECT_EQ(error("delete_user_fixture", {{"id", "user/acme-par-ab12"}}), "no fixture user/acme-par-ab12");
  EXPECT_EQ(call("list_user_fixtures").body["fixtures"], json::array());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "fixtures/.trash"), fs::directory_iterator()), 1);
}

TEST_F(FixtureCommandsTest, ErrorsAreSentences) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"save_user_fixture", {{"fixture", json::array()}}, "the fixture has no id"},
      {"save_user_fixture", {{"fixture", {{"id", "ofl/a/b"}}}},
       R"("ofl/a/b" isn't a user fixture id (they start with "user/"))"},
      {"save_user_fixture", json::object(),
       "invalid args `fixture` for command `save_user_fixture`: command save_user_fixture missing required key "
       "fixture"},
      {"delete_user_fixture", {{"id", "user/-x"}},
       R"("user/-x": after "user/" an id has lowercase letters, digits and dashes only)"},
      {"delete_user_fixture", {{"id", 4}},
       "invalid args `id` for command `delete_user_fixture`: invalid type: integer `4`, expected a string"},
      {"export_fixture_file", {{"path", (dir / "a.json").string()}, {"file", json::array()}},
       "a fixture file is a JSON object"},
      {"export_fixture_file", {{"path", (dir / "no/a.json").string()}, {"file", json::object()}},
       (dir / "no/a.json").string() + ": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  EXPECT_FALSE(fs::exists(dir / "fixtures"));
  EXPECT_FALSE(fs::exists(dir / "a.json"));
}

TEST_F(FixtureCommandsTest, ExportWritesTheFileSortedAndSparesItsNeighbours) {
  std::ofstream(dir / "plan.lumikofixture.tmp") << "mine";
  const json content = json::parse(R"({"format":"lumiko-fixture","formatVersion":1,"id":"user/x","user":{"revision":0}})");
  EXPECT_EQ(ok("export_fixture_file", {{"path", (dir / "plan.lumikofixture.json").string()}, {"file", content}}),
            nullptr);
  EXPECT_EQ(file(dir / "plan.lumikofixture.json"),
            "{\n  \"format\": \"lumiko-fixture\",\n  \"formatVersion\": 1,\n  \"id\": \"user/x\",\n  \"user\": {\n"
            "    \"revision\": 0\n  }\n}");
  EXPECT_EQ(file(dir / "plan.lumikofixture.tmp"), "mine");
}

}  // namespace

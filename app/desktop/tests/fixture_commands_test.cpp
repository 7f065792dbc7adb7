// The user fixture commands through the command table: the folder's files,
// the answers and errors as the page receives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "command_harness.hpp"
#include "planted_pipe.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class FixtureCommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-fixture-commands");
    ASSERT_TRUE(manage_app_state());
  }
  // Reads in binary so that contents are compared byte for byte. A missing file gives an empty
  // string, so this can't tell a missing file from an empty one.
  static std::string file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(FixtureCommandsTest, SaveListDeleteRoundTrip) {
  // Compares the raw text, not the parsed body, so key order and spacing count too. Listing also
  // has to work without a fixtures folder and must not create one.
  EXPECT_EQ(call("list_user_fixtures").text, R"({"fixtures":[],"broken":[]})");
  EXPECT_FALSE(fs::exists(dir / "fixtures"));

  const json par = {{"model", "Par"}, {"id", "user/acme-par-ab12"}, {"modes", json::array()}};
  EXPECT_EQ(ok("save_user_fixture", {{"fixture", par}}), nullptr);
  // The file name is the id without its "user/" prefix: user/acme-par-ab12 becomes
  // acme-par-ab12.json.
  EXPECT_TRUE(fs::exists(dir / "fixtures/acme-par-ab12.json"));
  // Half an object, put there without the save command. It has to be reported by name and must not
  // keep the good fixture from being listed.
  std::ofstream(dir / "fixtures/broken.json") << "{\"id\":";

  const auto listed = call("list_user_fixtures");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.text,
            R"({"fixtures":[{"id":"user/acme-par-ab12","model":"Par","modes":[]}],)"
            R"("broken":[{"file":"broken.json","reason":"not valid JSON"}]})");

  EXPECT_EQ(ok("delete_user_fixture", {{"id", "user/acme-par-ab12"}}), nullptr);
  EXPECT_EQ(error("delete_user_fixture", {{"id", "user/acme-par-ab12"}}), "no fixture user/acme-par-ab12");
  EXPECT_EQ(call("list_user_fixtures").body["fixtures"], json::array());
  // A delete moves the file to .trash instead of erasing it. The count is exactly one because the
  // second delete, which found no fixture, added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "fixtures/.trash"), fs::directory_iterator()), 1);
}

TEST_F(FixtureCommandsTest, ErrorsAreSentences) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Two kinds of error are told apart: a missing key or a value of the wrong type is answered with
  // "invalid args" and the argument's name, while a value that arrives but can't be used gets a
  // plain sentence about the fixture, id or file.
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
  // Both paths count as chosen, so the export cases fail for their own reasons, a file that isn't
  // an object and a folder that doesn't exist, and not because the path was never picked.
  choose((dir / "a.json").string());
  choose((dir / "no/a.json").string());
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  EXPECT_FALSE(fs::exists(dir / "fixtures"));
  EXPECT_FALSE(fs::exists(dir / "a.json"));
}

TEST_F(FixtureCommandsTest, ExportWritesTheFileSortedAndSparesItsNeighbours) {
  // This is the export's name with .json swapped for .tmp, a name that a careless temporary file
  // could take. The user's own file there has to survive the export.
  std::ofstream(dir / "plan.lumikofixture.tmp") << "mine";
  choose((dir / "plan.lumikofixture.json").string());
  const json content = json::parse(R"({"format":"lumiko-fixture","formatVersion":1,"id":"user/x","user":{"revision":0}})");
  EXPECT_EQ(ok("export_fixture_file", {{"path", (dir / "plan.lumikofixture.json").string()}, {"file", content}}),
            nullptr);
  // Unlike the compact answers to the page, the exported file is indented by two spaces, and it
  // has no line break at its end.
  EXPECT_EQ(file(dir / "plan.lumikofixture.json"),
            "{\n  \"format\": \"lumiko-fixture\",\n  \"formatVersion\": 1,\n  \"id\": \"user/x\",\n  \"user\": {\n"
            "    \"revision\": 0\n  }\n}");
  EXPECT_EQ(file(dir / "plan.lumikofixture.tmp"), "mine");
}

TEST_F(FixtureCommandsTest, ExportWritesOnlyAFileTheUsersDialogChose) {
  const json content = {{"format", "lumiko-fixture"}, {"id", "user/x"}};
  const std::string outside = (dir / "outside.json").string();
  const std::string pipe = (dir / "pipe.json").string();
  fs::create_directories(dir / "folder.json");
  // A link may name something that doesn't exist yet; the pipe it leads to is made on the next
  // line.
  fs::create_symlink(pipe, dir / "link-to-pipe.json");
  PlantedPipe planted(pipe, "");
  choose("relative.json");
  choose(pipe);
  choose((dir / "link-to-pipe.json").string());
  choose((dir / "folder.json").string());
  // A choice belongs to the window whose dialog made it. The same path is refused for the default
  // window in the cases below and accepted from "mini" at the end, so the refusal doesn't use up
  // the choice.
  choose(outside, "mini");
  // C file calls stop at a zero character, so this path would end up writing x.json, a name that
  // nobody chose. The zero is added as a counted string because a plain literal would end at it
  // and lose "tail".
  const std::string nul = (dir / "x.json").string() + std::string(1, '\0') + "tail";
  choose(nul);
  struct Case {
    std::string path, error;
  } cases[] = {
      {outside, outside + ": not a file chosen in this window's file dialog"},
      {(dir / "never-chosen.json").string(), (dir / "never-chosen.json").string() +
                                                 ": not a file chosen in this window's file dialog"},
      {"relative.json", "relative.json: not an absolute path"},
      {nul, "a path can't hold a zero character"},
      {pipe, pipe + ": not a file"},
      {(dir / "link-to-pipe.json").string(), (dir / "link-to-pipe.json").string() + ": not a file"},
      {(dir / "folder.json").string(), (dir / "folder.json").string() + ": not a file"},
  };
  // Being chosen is needed but not enough: the relative path, the zero character, the pipe, the
  // link and the folder were all chosen and are still refused.
  for (const auto& c : cases) EXPECT_EQ(error("export_fixture_file", {{"path", c.path}, {"file", content}}), c.error);
  // Nothing was written: no file, the pipe and the link are what they were.
  EXPECT_FALSE(fs::exists(outside));
  // A relative path would land in the test's working directory, so that is where this looks.
  EXPECT_FALSE(fs::exists("relative.json"));
  EXPECT_FALSE(fs::exists(dir / "x.json"));
  EXPECT_FALSE(fs::exists(dir / "never-chosen.json"));
  // symlink_status looks at the entry itself. Following the link would report the pipe behind it
  // and hide a link that had been replaced.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link-to-pipe.json")));
  // The window that chose it may write it.
  EXPECT_EQ(call_in("mini", "export_fixture_file", {{"path", outside}, {"file", content}}).status, 200);
  EXPECT_TRUE(fs::is_regular_file(outside));
}

TEST_F(FixtureCommandsTest, ReadingAPickedPipeOrDeviceNeverWaits) {
  const std::string pipe = (dir / "pipe.qxf").string();
  // Opening a pipe for reading can wait for a writer, and /dev/zero never ends, so a read that
  // didn't check the kind of file could hang the command.
  PlantedPipe planted(pipe, "{\"id\":\"from the pipe\"}");
  fs::create_symlink("/dev/zero", dir / "zero.qxf");
  choose(pipe);
  choose((dir / "zero.qxf").string());
  EXPECT_EQ(error("read_fixture_file", {{"path", pipe}}), pipe + ": not a file");
  EXPECT_FALSE(planted.released_a_reader()) << "the read waited on the pipe";
  EXPECT_EQ(error("read_fixture_file", {{"path", (dir / "zero.qxf").string()}}), (dir / "zero.qxf").string() + ": not a file");
  // This file doesn't exist, yet the answer is that it wasn't chosen, so the page learns nothing
  // about whether it is there.
  EXPECT_EQ(error("read_fixture_file", {{"path", (dir / "other.qxf").string()}}),
            (dir / "other.qxf").string() + ": not a file chosen in this window's file dialog");
}

TEST_F(FixtureCommandsTest, AHugeFileInTheFixturesFolderIsReportedNotRead) {
  fs::create_directories(dir / "fixtures");
  {
    std::ofstream huge(dir / "huge.json");
  }
  // 1024 * 1024 * 1024 is 1,073,741,824 bytes, 1024 times the limit of 1,048,576 named in the
  // reason below.
  fs::resize_file(dir / "huge.json", 1024ull * 1024 * 1024);  // sparse: no disk taken
  fs::rename(dir / "huge.json", dir / "fixtures/huge.json");
  const auto listed = ok("list_user_fixtures");
  EXPECT_EQ(listed["broken"], json::parse(R"([{"file":"huge.json","reason":"larger than 1048576 bytes"}])"));
}

TEST_F(FixtureCommandsTest, LinksPlantedInTheFixturesFolderAreNotFollowed) {
  const json par = {{"model", "Par"}, {"id", "user/par"}, {"modes", json::array()}};
  fs::create_directories(dir / "fixtures");
  std::ofstream(dir / "secret.txt") << "outside the data folder";
  // If the save followed this link, it could overwrite the secret text or copy it into the
  // fixtures folder as par.prev.json.
  fs::create_symlink(dir / "secret.txt", dir / "fixtures/par.json");
  EXPECT_EQ(ok("save_user_fixture", {{"fixture", par}}), nullptr);
  // The link was replaced by the saved file; its target's text went nowhere.
  EXPECT_FALSE(fs::exists(dir / "fixtures/par.prev.json"));
  EXPECT_EQ(file(dir / "secret.txt"), "outside the data folder");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "fixtures/par.json")));

  // A trash that is a link to elsewhere: the delete is refused, the fixture stays.
  fs::create_directories(dir / "elsewhere");
  // Deleting moves a fixture into .trash, so through this link the file would leave the data
  // folder. The checks below show that the refusal comes before anything has moved.
  fs::create_directory_symlink(dir / "elsewhere", dir / "fixtures/.trash");
  EXPECT_EQ(error("delete_user_fixture", {{"id", "user/par"}}), (dir / "fixtures/.trash").string() + ": not a folder");
  EXPECT_TRUE(fs::exists(dir / "fixtures/par.json"));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(FixtureCommandsTest, PlanPdfIsWrittenByteForByteOnlyToAChosenFile) {
  const std::string path = (dir / "plan.pdf").string();
  // not chosen in this window's dialog: refused, nothing written
  EXPECT_EQ(error("export_plan_pdf", {{"path", path}, {"pdf", "%PDF-1.3\n"}}), path + ": not a file chosen in this window's file dialog");
  choose(path);
  // The path is chosen by now, so this refusal is about the content: the bare "%PDF" isn't enough
  // to count as a PDF. No file may be left behind by it.
  EXPECT_EQ(error("export_plan_pdf", {{"path", path}, {"pdf", "%PDF"}}), "not a PDF");
  EXPECT_FALSE(fs::exists(dir / "plan.pdf"));
  // "é" and "€" as the page sends them: a character per byte
  EXPECT_EQ(ok("export_plan_pdf", {{"path", path}, {"pdf", "%PDF-1.3\n(Caf\xC3\xA9 \xC2\x80)"}}), nullptr);
  // The text arrives as UTF-8, where U+00E9 takes the bytes C3 A9 and U+0080 takes C2 80. Each
  // character becomes the one byte of its number, E9 and 80; writing the text as it came would put
  // two bytes in place of each.
  EXPECT_EQ(file(dir / "plan.pdf"), "%PDF-1.3\n(Caf\xE9 \x80)");
}

}  // namespace

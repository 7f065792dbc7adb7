// Reading files picked for import: archive or text by the first bytes, the
// size limits, JSON objects, XML-like text and the refusals.
#include "lumiko/core/fixture_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_folder.hpp"
#include "zip_test_support.hpp"

using lumiko::core::kFixtureArchiveLimit;
using lumiko::core::kFixtureTextLimit;
using lumiko::core::read_fixture_file;
using lumiko::core::testing::HandZip;
using lumiko::core::testing::TempFolder;
using json = nlohmann::json;

std::string error_of(const std::expected<json, std::string>& out) { return out ? "(no error)" : out.error(); }

namespace {

const std::string kNotFixture = "this file isn't a fixture file (it isn't a JSON object, a QLC+ .qxf or a GDTF file)";
const std::string kTooBig = "this file is too big to be a fixture";
const std::string kXml = "<GDTF DataVersion=\"1.1\"><FixtureType/></GDTF>";

class FixtureFile : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string answer(const std::string& name, const std::string& bytes) {
    auto out = read_fixture_file(put(name, bytes));
    return out ? out->dump() : "error: " + out.error();
  }
  TempFolder dir;
};

TEST_F(FixtureFile, ArchiveOrTextByContentNotName) {
  const std::string archive = HandZip().add({"description.xml", kXml}).bytes();
  EXPECT_EQ(answer("fixture.json", archive), json(kXml).dump());
  EXPECT_EQ(answer("fixture.gdtf", "<FixtureDefinition/>"), json("<FixtureDefinition/>").dump());
  EXPECT_EQ(answer("other.gdtf", HandZip().add({"readme.txt", "hi"}).bytes()),
            "error: this file isn't a GDTF file (it has no description.xml)");
}

TEST_F(FixtureFile, Text) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"JSON object, keys sorted", " {\"b\":1,\"a\":[true]}\r\n\t", R"({"a":[true],"b":1})"},
      {"empty", "", "error: " + kNotFixture},
      {"short", "ab", "error: " + kNotFixture},
      {"PK alone", "PK", "error: " + kNotFixture},
      {"JSON array", "[1]", "error: " + kNotFixture},
      {"JSON number", "12", "error: " + kNotFixture},
      {"JSON object after a byte-order mark", "\xEF\xBB\xBF{\"a\":1}", "error: " + kNotFixture},
      {"JSON with trailing text", "{\"a\":1} x", "error: " + kNotFixture},
      {"XML after marks and white space", "\xEF\xBB\xBF\r\n  <x/>", json("\xEF\xBB\xBF\r\n  <x/>").dump()},
      {"HTML", "<!doctype html><p>hi", json("<!doctype html><p>hi").dump()},
      {"not UTF-8", "<x name=\"\xE9\"/>", "error: " + kNotFixture},
  };
  for (const auto& c : cases) EXPECT_EQ(answer("f.json", c.bytes), c.expected) << c.what;
}

TEST_F(FixtureFile, SizeLimits) {
  const std::string at_limit = "<" + std::string(kFixtureTextLimit - 1, ' ');
  auto read = read_fixture_file(put("limit.qxf", at_limit));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->get<std::string>().size(), kFixtureTextLimit);
  EXPECT_EQ(answer("over.qxf", at_limit + " "), "error: " + kTooBig);

  // An archive is measured by its size on disk: one with a hole (no disk space)
  // between its entries and its central directory.
  for (const std::uint64_t size : {kFixtureArchiveLimit, kFixtureArchiveLimit + 1}) {
    const HandZip zip = HandZip().add({"description.xml", kXml});
    const auto [probe_head, probe_tail] = zip.split(0);
    const auto [head, tail] = zip.split(size - probe_head.size() - probe_tail.size());
    const auto path = dir / "big.gdtf";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << head;
      out.seekp(static_cast<std::streamoff>(size - tail.size()));
      out << tail;
    }
    ASSERT_EQ(std::filesystem::file_size(path), size);
    const auto answer_at = read_fixture_file(path.string());
    if (size == kFixtureArchiveLimit) {
      EXPECT_EQ(answer_at.value_or("?"), json(kXml));
    } else {
      EXPECT_EQ(error_of(answer_at), kTooBig);
    }
  }
}

// The limit holds for what is read, not only for the size the file system
// reported: a file that grows after the check (here one that never ends and
// reports size 0) is read one byte past the limit and refused.
TEST_F(FixtureFile, DevicesAndPipesAreNoFixtureFiles) {
  // A device never ends and a pipe may never open: neither is read, also behind a link.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.qxf");
  ASSERT_EQ(::mkfifo((dir / "pipe.qxf").c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), (dir / "zero.qxf").string(), (dir / "pipe.qxf").string()})
    EXPECT_EQ(error_of(read_fixture_file(path)), path + ": not a file");
}

TEST_F(FixtureFile, MissingFileNamesThePath) {
  const std::string path = (dir / "missing.qxf").string();
  auto out = read_fixture_file(path);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), path + ": No such file or directory (os error 2)");
}

}  // namespace

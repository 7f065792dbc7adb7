// The browser opener with stand-in opener programs: the address arrives as one
// argument, the opener's exit code is not judged, and a failed start is an error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/browser.hpp"

namespace fs = std::filesystem;

namespace {

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lumiko-browser-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // An opener that writes its arguments, one a line, and ends with `code`.
  std::string opener(int code) {
    const fs::path script = dir / "opener";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string()
                          << "'\nexit " << code << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
  std::string args() const {
    std::ifstream in(dir / "args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
};

TEST_F(BrowserTest, PassesTheAddressAsOneArgumentAndWaitsForTheOpener) {
  struct Case {
    const char* url;
    int code;
  };
  for (const Case& c : {Case{"https://example.org/a b?q=\"x\"&y='z'", 0}, Case{"https://example.org/", 3},
                        Case{"--help; rm -rf /", 0}}) {
    SCOPED_TRACE(c.url);
    fs::remove(dir / "args");
    auto opened = lumiko::platform::open_url_with(opener(c.code), c.url);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    // The opener has ended by the time the call returns.
    EXPECT_EQ(args(), std::string(c.url) + "\n");
  }
}

TEST_F(BrowserTest, AnOpenerThatCannotStartIsAnError) {
  for (const std::string& program : {(dir / "missing").string(), std::string("lumiko-no-such-opener")}) {
    SCOPED_TRACE(program);
    auto opened = lumiko::platform::open_url_with(program, "https://example.org/");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("No such file or directory"), std::string::npos) << opened.error();
  }
}

}  // namespace

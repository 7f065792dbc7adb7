/*
 * Runs has_render_node on temporary folders of ordinary files, so only the entry names can decide
 * the answer and no graphics device is needed.
 */
#include "platform/painting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using lumiko::platform::has_render_node;

namespace {

namespace fs = std::filesystem;

TEST(Painting, FindsARenderNodeOnlyWhereOneIs) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool render_node;
  };
  // In the last row "render" lacks the "D", and the other two names hold "renderD" only after
  // other characters.
  const Case cases[] = {
      {"a GPU", {"by-path", "card0", "renderD128"}, true},
      {"only a render node", {"renderD129"}, true},
      {"a display controller without rendering", {"card0"}, false},
      {"an empty folder", {}, false},
      {"names that only look alike", {"render", "xrenderD128", "card0-renderD"}, false},
  };
  for (const auto& c : cases) {
    const fs::path dri = fs::path(::testing::TempDir()) / ("lumiko-dri-" + std::string(c.name));
    // Clears what an earlier, interrupted run may have left, which would otherwise count among
    // this case's entries.
    fs::remove_all(dri);
    fs::create_directories(dri);
    for (const auto& entry : c.entries) std::ofstream(dri / entry).put('\n');
    EXPECT_EQ(has_render_node(dri), c.render_node) << c.name;
    fs::remove_all(dri);
  }
  EXPECT_FALSE(has_render_node(fs::path(::testing::TempDir()) / "lumiko-no-such-dri")) << "no folder";
}

}  // namespace

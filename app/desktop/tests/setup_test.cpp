// The setup step over the fake platform with folders of its own: the main
// window it makes, the guide on a first start, a later start, where
// recordings go without a Documents folder, and the errors it answers.
#include <gtest/gtest.h>

#include <fstream>

#include "command_harness.hpp"
#include "lib/config.hpp"
#include "lib/setup.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Runs setup_app against a fake platform and checks what it leaves behind through the commands,
// the fake's windows and the files on disk. start_program replaces both the App and the platform
// but keeps the folder `dir`, so a second call in one test finds what the first one saved.
// `platform` is a plain pointer to an object the App owns, so it must be set anew whenever `app`
// is. The last test builds its App by hand, since it has to spoil the configuration or the
// platform before setup runs.
class SetupTest : public CommandHarness {
 protected:
  void SetUp() override { open_app("lumiko-setup"); }

  lumiko::SetupEnvironment environment(bool with_documents = true) {
    lumiko::SetupEnvironment env;
    // The lookups copy this path instead of holding the fixture, so they stay valid wherever the
    // environment is moved.
    const fs::path base = dir;
    env.data_dir = [base] { return std::expected<fs::path, std::string>(base / "data" / "app.lumiko"); };
    env.config_dir = [base] { return std::expected<fs::path, std::string>(base / "config" / "app.lumiko"); };
    if (with_documents) {
      env.documents_dir = [base] { return std::expected<fs::path, std::string>(base / "Documents"); };
    } else {
      // A lookup that fails, not an empty path: this is what sends recordings to the configuration
      // folder.
      env.documents_dir = [] { return std::expected<fs::path, std::string>(std::unexpected("cannot find the Documents folder")); };
    }
    env.start_live = false;
    return env;
  }

  // A fresh App over the same folders, as a new start of the program.
  std::expected<void, std::string> start_program(bool with_documents = true) {
    auto owned = std::make_unique<FakePlatform>();
    // Taken before the move below, which leaves `owned` null.
    platform = owned.get();
    lumiko::platform::AppSettings settings;
    settings.assets = &empty_assets();
    app = std::make_unique<lumiko::platform::App>(std::move(owned), std::move(settings));
    return lumiko::setup_app(*app, lumiko::make_config(), false, environment(with_documents));
  }
};

TEST_F(SetupTest, AFirstStartMakesTheMainWindowAndOpensTheGuide) {
  ASSERT_TRUE(start_program());
  ASSERT_TRUE(platform->windows.contains("main"));
  const auto& main = platform->windows.at("main")->record;
  EXPECT_TRUE(main.maximized);
  EXPECT_TRUE(main.dark_theme);
  EXPECT_EQ(main.title, "lumiko");
  EXPECT_EQ(main.min_width, 960);
  EXPECT_EQ(main.min_height, 620);

  const json status = ok("get_status");
  ASSERT_TRUE(status["guide"].is_object()) << status.dump();
  EXPECT_EQ(status["guide"]["dismissed"], false);
  EXPECT_EQ(status["shows"].size(), 1u);
  // Each show keeps its recordings in a folder of its own under the recordings folder.
  EXPECT_EQ(fs::path(status["recordingsDir"].get<std::string>()).parent_path(), dir / "Documents" / "lumiko" / "Recordings");
  EXPECT_TRUE(fs::exists(dir / "data" / "app.lumiko" / "preferences.json"));
}

TEST_F(SetupTest, ALaterStartKeepsTheShowsAndLeavesTheGuideAlone) {
  ASSERT_TRUE(start_program());
  const json first = ok("get_status");
  // The App that takes this is replaced by the next start, so only what reached the disk can still
  // show the dismissal.
  ok("set_guide", {{"action", "dismiss"}, {"item", nullptr}});
  // A fresh folder also starts with one show, so a count could not tell a kept show from a new
  // one; the name can.
  const json renamed = ok("rename_show", {{"id", first["activeShow"]}, {"name", "Gala"}});
  ASSERT_EQ(renamed["shows"][0]["name"], "Gala");

  ASSERT_TRUE(start_program());
  const json later = ok("get_status");
  EXPECT_EQ(later["activeShow"], first["activeShow"]);
  EXPECT_EQ(later["shows"], renamed["shows"]);
  // The guide is not opened again.
  ASSERT_TRUE(later["guide"].is_object()) << later.dump();
  EXPECT_EQ(later["guide"]["dismissed"], true);
}

TEST_F(SetupTest, RecordingsGoToTheConfigurationFolderWithoutDocuments) {
  ASSERT_TRUE(start_program(false));
  // parent_path drops the show's own folder, leaving the common recordings folder.
  EXPECT_EQ(fs::path(ok("get_status")["recordingsDir"].get<std::string>()).parent_path(),
            dir / "config" / "app.lumiko" / "recordings");
}

TEST_F(SetupTest, AnswersWhatStopsIt) {
  struct Case {
    const char* name;
    std::function<void(lumiko::ConfigRecord&, FakePlatform&)> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"no main window declared", [](lumiko::ConfigRecord& c, FakePlatform&) { c.windows.clear(); },
       "the declared configuration has no main window"},
      {"the main window cannot be built", [](lumiko::ConfigRecord&, FakePlatform& p) { p.refuse_windows = "no display"; },
       "no display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new App for each case, so nothing one case leaves behind can decide the next.
    auto owned = std::make_unique<FakePlatform>();
    platform = owned.get();
    lumiko::platform::AppSettings settings;
    settings.assets = &empty_assets();
    app = std::make_unique<lumiko::platform::App>(std::move(owned), std::move(settings));
    auto config = lumiko::make_config();
    // Must come before setup_app. The platform already belongs to the App here and is changed
    // through the plain pointer.
    c.spoil(config, *platform);
    auto result = lumiko::setup_app(*app, config, false, environment());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // A setup that fails leaves no AppState in the App, also when it is the window that fails.
    EXPECT_FALSE(app->state<lumiko::AppState>());
  }
}

}  // namespace

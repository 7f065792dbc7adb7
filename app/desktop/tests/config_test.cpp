/*
 * Checks the configuration that make_config builds in code: the window entry, the content policy
 * text and the updater plugin entry. Each test builds its own copy, so edits in one cannot reach
 * another. The updater tests go from the raw plugin entry to updater_settings, which must give
 * back the endpoint and key held in build_settings.
 */
#include <gtest/gtest.h>
#include <gdk/gdk.h>

#include "lib/build_settings.hpp"
#include "lib/config.hpp"

namespace {

TEST(Config, DeclaresOneMainWindowThatTheShellCreates) {
  const auto config = lumiko::make_config();
  EXPECT_EQ(config.product_name, "lumiko");
  EXPECT_EQ(config.identifier, "app.lumiko");
  ASSERT_EQ(config.windows.size(), 1u);
  const auto* main = config.window("main");
  // Fatal on null, because the checks below read through this pointer.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(config.window("mini"), nullptr);
  EXPECT_EQ(config.window("settings"), nullptr);
  EXPECT_FALSE(main->create);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "lumiko");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 720);
  EXPECT_EQ(main->min_width, 960);
  EXPECT_EQ(main->min_height, 620);
  EXPECT_TRUE(main->resizable);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->decorations);
  EXPECT_FALSE(main->maximized);
  GdkRGBA rgba;
  // GDK parses the colour into channels from 0 to 1, so each is multiplied by 255 and rounded to
  // get the byte back: 13 is stored as about 0.051 and returns as 13.
  ASSERT_TRUE(gdk_rgba_parse(&rgba, main->background.c_str()));
  EXPECT_EQ(std::lround(rgba.red * 255), 13);
  EXPECT_EQ(std::lround(rgba.green * 255), 14);
  EXPECT_EQ(std::lround(rgba.blue * 255), 18);
  EXPECT_EQ(rgba.alpha, 1.0);
}

TEST(Config, PolicyHasItsFourDirectivesInOrder) {
  EXPECT_EQ(lumiko::make_config().security.csp,
            "default-src 'self' lumiko: lumiko://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "worker-src 'self'");
}

TEST(Config, UpdaterEntryCarriesTheBuildsEndpointAndKey) {
  const auto config = lumiko::make_config();
  ASSERT_EQ(config.plugins.size(), 1u);
  EXPECT_TRUE(lumiko::updater_configured(config));
  const auto* entry = config.plugin("updater");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size(), 2u);
  ASSERT_TRUE((*entry)["endpoints"].is_array());
  EXPECT_EQ((*entry)["endpoints"].size(), 1u);
  const auto settings = lumiko::updater_settings(config);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->endpoints, std::vector<std::string>{lumiko::build_settings::kUpdateEndpoint});
  EXPECT_TRUE(settings->endpoints[0].starts_with("https://"));
  EXPECT_TRUE(settings->endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(settings->pubkey, lumiko::build_settings::kUpdatePubkey);
  EXPECT_EQ(settings->pubkey.size(), 152u);
}

TEST(Config, OnlyTheExactUpdaterNameTurnsTheUpdateServiceOn) {
  // Near misses: another letter case, a trailing space, one letter more and one letter less.
  for (const char* name : {"Updater", "updater ", "updaters", "update"}) {
    auto config = lumiko::make_config();
    // Map keys cannot be changed in place, so the node is taken out, renamed and put back. The
    // entry's value stays the same, which leaves the name as the only reason for the updater to be
    // off.
    auto entry = config.plugins.extract("updater");
    entry.key() = name;
    config.plugins.insert(std::move(entry));
    EXPECT_FALSE(lumiko::updater_configured(config)) << name;
    EXPECT_FALSE(lumiko::updater_settings(config)) << name;
  }
}

}  // namespace

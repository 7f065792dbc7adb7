/*
 * Tests how the application context is built on a separate thread and what it holds afterwards. A
 * builder passed to build_context_on_thread either returns its context to the caller or, if it
 * throws, ends the process with code 101 and a "lumiko: " line on stderr. The death tests cover
 * the second path with a plain exception, a bad label pattern and a bad version. The others check
 * the thread's stack, the page policy and the finished context.
 */
#include <gtest/gtest.h>

#include "lib/config.hpp"
#include "lib/context.hpp"

extern const lumiko::platform::EmbeddedTable lumiko_ui_assets;

TEST(ContextDeathTest, AFaultWhileBuildingTheContextEndsWithCode101) {
  // The threadsafe style runs the test binary again for the child process instead of only forking,
  // which matters here because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The return type is spelled out because a body that only throws would be deduced as void.
  EXPECT_EXIT(lumiko::build_context_on_thread([]() -> lumiko::AppContext { throw std::runtime_error("bad pattern"); }),
              ::testing::ExitedWithCode(101), "^lumiko: .*bad pattern\n$");
}

TEST(Context, RunsTheBuilderOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto ctx = lumiko::build_context_on_thread([&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread itself, so the size is the one in effect. The
    // call fills attr with allocated data, hence the destroy below.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    lumiko::AppContext c;
    c.config.product_name = "x";
    return c;
  });
  EXPECT_EQ(stack, 8u * 1024u * 1024u);
  EXPECT_EQ(ctx.config.product_name, "x");
}

TEST(PagePolicy, AddsScriptHashesToScriptSourcesFromTheDefaultSources) {
  auto config = lumiko::make_config();
  // The configured policy has no script-src, so one is added at the end: it starts with the
  // default-src sources, then lists the hashes in the order given. The existing directives stay as
  // they were.
  EXPECT_EQ(lumiko::page_policy(config, {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self' lumiko: lumiko://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:; worker-src 'self'; "
            "script-src 'self' lumiko: lumiko://localhost 'sha256-a' 'sha256-b'");
}

TEST(ContextDeathTest, ALabelPatternThatDoesNotCompileEndsWithCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bracket in the second label opens at index 2, counting from 0, and is never closed; that
  // is the position the message must report.
  static constexpr std::string_view windows[] = {"main", "mi[ni"};
  static constexpr std::string_view permissions[] = {"core:window:allow-title"};
  // Static storage lets the lambda below use the table without capturing it.
  static const lumiko::Capability caps[] = {{windows, permissions}};
  EXPECT_EXIT(lumiko::build_context_on_thread([]() -> lumiko::AppContext {
                lumiko::build_window_capabilities(lumiko::build_permission_catalogue(), caps);
                return {};
              }),
              ::testing::ExitedWithCode(101), "^lumiko: .*mi\\[ni.* at 2: unclosed character class\n$");
}

TEST(ContextDeathTest, AVersionThatDoesNotParseEndsWithCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(lumiko::build_context_on_thread([]() -> lumiko::AppContext {
                lumiko::AppContext c;
                // Two numbers are not a full semantic version, which needs major, minor and patch,
                // as in 0.35.0.
                c.package = lumiko::make_package_info("0.35");
                return c;
              }),
              ::testing::ExitedWithCode(101), "^lumiko: .*0\\.35.*\n$");
}

TEST(Context, HoldsThePackageFactsAndTheAccessAuthority) {
  const auto ctx = lumiko::build_context_on_thread([] { return lumiko::context_thread_entry(lumiko_ui_assets); });
  EXPECT_EQ(ctx.package.name, "lumiko");
  EXPECT_EQ(ctx.package.name, ctx.config.product_name);
  EXPECT_EQ(ctx.package.version, (lumiko::SemVer{0, 35, 0, {}, {}}));
  // The authors value is empty but still points at real storage, so data() must not be null.
  EXPECT_NE(ctx.package.authors.data(), nullptr);
  EXPECT_TRUE(ctx.package.authors.empty());
  EXPECT_EQ(ctx.package.description, "lumiko \u2014 3D visualizer for SoundSwitch light shows");
  // The size counts UTF-8 bytes: the text has 50 characters, and the dash takes three bytes
  // instead of one, giving 52.
  EXPECT_EQ(ctx.package.description.size(), 52u);
  EXPECT_EQ(ctx.package.package_name, "lumiko-app");

  ASSERT_TRUE(ctx.authority);
  EXPECT_EQ(ctx.authority->catalogue.size(), 13u);
  EXPECT_EQ(ctx.authority->allowed.size(), 101u);
  EXPECT_TRUE(ctx.authority->denied.empty());
  EXPECT_FALSE(ctx.authority->app_command_check);

  // The UI table is the one handed in, unchanged.
  EXPECT_EQ(ctx.assets, &lumiko_ui_assets);
  lumiko::platform::AssetProvider through_context(*ctx.assets), direct(lumiko_ui_assets);
  EXPECT_EQ(through_context.get("/index.html"), direct.get("/index.html"));
  // Without this, the comparison above would also pass if both lookups found nothing.
  EXPECT_TRUE(direct.get("/index.html"));

  // The window icon comes from the packaging icons at the system icon size.
  ASSERT_TRUE(ctx.default_window_icon);
  const auto size = static_cast<std::uint32_t>(lumiko::platform::asked_icon_size(lumiko::platform::system_icon_size()));
  EXPECT_EQ(ctx.default_window_icon->width, size);
  EXPECT_EQ(ctx.default_window_icon->height, size);
  // Four bytes per pixel with no row padding: a 32 by 32 icon holds 4096 bytes. The cast comes
  // first so that the product is computed as size_t.
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), std::size_t(size) * size * 4);
}

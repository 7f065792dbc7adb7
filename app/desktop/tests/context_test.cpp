#include <gtest/gtest.h>

#include "lib/config.hpp"
#include "lib/context.hpp"

TEST(ContextDeathTest, AFaultWhileBuildingTheContextEndsWithCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(lumiko::build_context_on_thread([]() -> lumiko::AppContext { throw std::runtime_error("bad pattern"); }),
              ::testing::ExitedWithCode(101), "^lumiko: .*bad pattern\n$");
}

TEST(Context, RunsTheBuilderOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto ctx = lumiko::build_context_on_thread([&] {
    pthread_attr_t attr;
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
  EXPECT_EQ(lumiko::page_policy(config, {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self' lumiko: lumiko://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "script-src 'self' lumiko: lumiko://localhost 'sha256-a' 'sha256-b'");
}

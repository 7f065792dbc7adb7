/*
 * Checks how a window icon is chosen, decoded and turned into RGBA pixels. Raw BGRA pixels go
 * through finish_icon_pixels, which calls back for a mask only when it needs one; PNG pictures go
 * through make_window_icon, which yields a square picture of the size asked for. Input that can't
 * be used gives an empty result rather than a partial icon.
 */
#include <gtest/gtest.h>

#include "platform/icon.hpp"

namespace {

using lumiko::platform::PixelsResult;
using Bytes = std::vector<std::uint8_t>;

TEST(WindowIcon, AskedSizeFallsBackTo32) {
  EXPECT_EQ(lumiko::platform::asked_icon_size(48), 48);
  EXPECT_EQ(lumiko::platform::asked_icon_size(0), 32);
  EXPECT_EQ(lumiko::platform::asked_icon_size(-5), 32);
}

TEST(WindowIcon, FinishingPixels) {
  struct Case {
    const char* name;
    Bytes bgra;
    std::optional<Bytes> mask;  // nullopt: reading the mask fails
    std::optional<Bytes> rgba;  // nullopt: no icon
    bool mask_read;
  };
  // One nonzero alpha, the 7 in the first case, makes all alphas count as they are. Otherwise the
  // mask decides, four bytes a pixel: in {0, 9, 9, 9, 1, 0, 0, 0} the leading 0 makes the first
  // pixel opaque and the 1 leaves the second clear.
  const Case cases[] = {
      {"own alpha is kept, even zero alpha, and the mask is not read",
       {1, 2, 3, 0, 4, 5, 6, 7},
       std::nullopt,
       Bytes{3, 2, 1, 0, 6, 5, 4, 7},
       false},
      {"no alpha at all: a clear mask bit is opaque",
       {1, 2, 3, 0, 4, 5, 6, 0},
       Bytes{0, 9, 9, 9, 1, 0, 0, 0},
       Bytes{3, 2, 1, 255, 6, 5, 4, 0},
       true},
      {"a short mask covers only its own pixels",
       {1, 2, 3, 0, 4, 5, 6, 0},
       Bytes{0, 0, 0, 0},
       Bytes{3, 2, 1, 255, 6, 5, 4, 0},
       true},
      {"a mask that can't be read gives no icon", {1, 2, 3, 0}, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Set inside the callback, so the test sees whether the mask was asked for at all, not just
    // the resulting pixels.
    bool read = false;
    auto out = lumiko::platform::finish_icon_pixels(c.bgra, [&]() -> PixelsResult {
      read = true;
      if (!c.mask) return std::unexpected(std::string("no mask"));
      return *c.mask;
    });
    EXPECT_EQ(read, c.mask_read) << c.name;
    if (c.rgba) {
      ASSERT_TRUE(out) << c.name;
      EXPECT_EQ(*out, *c.rgba) << c.name;
    } else {
      EXPECT_FALSE(out) << c.name;
    }
  }
}

TEST(WindowIcon, PackagingIconsDecodeAtAnySize) {
  const auto pngs = lumiko::platform::packaging_icons();
  ASSERT_EQ(pngs.size(), 3u);
  for (int size : {16, 32, 48, 100, 256}) {
    auto icon = lumiko::platform::make_window_icon(pngs, size);
    ASSERT_TRUE(icon) << size;
    EXPECT_EQ(icon->width, std::uint32_t(size));
    EXPECT_EQ(icon->height, std::uint32_t(size));
    ASSERT_EQ(icon->rgba.size(), std::size_t(size) * size * 4);
    // The corner lies outside the rounded square: clear. The centre is drawn: opaque.
    EXPECT_EQ(icon->rgba[3], 0) << size;
    // Rows are packed without padding: at size 16 the centre pixel starts at (8 * 16 + 8) * 4 =
    // 544, and its alpha is byte 547.
    const std::size_t centre = (std::size_t(size / 2) * size + size / 2) * 4;
    EXPECT_EQ(icon->rgba[centre + 3], 255) << size;
  }
}

TEST(WindowIcon, UnreadablePicturesGiveNoIcon) {
  // Starts like a PNG signature but breaks off into other bytes.
  const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const lumiko::platform::IconPng bad[] = {{junk, sizeof junk}};
  EXPECT_FALSE(lumiko::platform::make_window_icon(bad, 32));
  EXPECT_FALSE(lumiko::platform::make_window_icon({}, 32));
  EXPECT_FALSE(lumiko::platform::make_window_icon(lumiko::platform::packaging_icons(), 0));
}

}  // namespace

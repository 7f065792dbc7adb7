/*
 * Checks the embedded UI files from the hash table that finds them to the types they are served
 * with. The hash tests use made-up paths; the UI tests open the linked table through an
 * AssetProvider and compare it with the build folder on disk, so that folder has to match the
 * build that was embedded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/asset_hash.hpp"
#include "platform/assets.hpp"

extern const lumiko::platform::EmbeddedTable lumiko_ui_assets;

namespace fs = std::filesystem;
using lumiko::platform::AssetProvider;

TEST(PerfectHash, SendsEveryKeyToItsOwnSlot) {
  std::vector<std::string> storage;
  for (int i = 0; i < 1000; ++i) storage.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
  // The views point into the strings, so the storage must be complete first; growing it afterwards
  // could move them.
  std::vector<std::string_view> keys(storage.begin(), storage.end());
  const auto table = lumiko::platform::build_perfect_hash(keys);
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    // The lookup takes two steps: the key picks a bucket, and that bucket's displacement then
    // picks the slot, which must hold the key's own index.
    const auto b = lumiko::platform::bucket_of(keys[i], table.displacements.size());
    const auto s = lumiko::platform::slot_of(keys[i], table.displacements[b], table.slots.size());
    EXPECT_EQ(table.slots[s], i) << keys[i];
  }
}

TEST(PerfectHash, RefusesDuplicatePaths) {
  std::vector<std::string_view> keys{"/a.js", "/b.js", "/a.js"};
  // Two equal keys would always land in the same slot, so no displacement could separate them.
  EXPECT_THROW(lumiko::platform::build_perfect_hash(keys), std::runtime_error);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The embedded table holds exactly the built UI, byte for byte.
TEST(EmbeddedUi, ServesEveryBuiltFileExactly) {
  const fs::path dist = LUMIKO_UI_DIST;
  AssetProvider assets(lumiko_ui_assets);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    auto bytes = assets.get(path);
    ASSERT_TRUE(bytes) << path;
    const std::string expected = slurp(entry.path());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected) << path;
  }
  // Every file on disk was found above, so equal counts mean the table holds nothing beyond them.
  EXPECT_EQ(files, assets.list().size());
  for (auto page : {"/index.html", "/mini.html", "/settings.html"}) EXPECT_TRUE(assets.find(page)) << page;
}

TEST(EmbeddedUi, UnknownPathsAreNotFound) {
  AssetProvider assets(lumiko_ui_assets);
  // Paths are matched as they stand: no default page, no case folding, no resolving of dots and no
  // directories.
  for (auto path : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/../index.html", "/index.html/", "/assets"}) {
    EXPECT_FALSE(assets.get(path)) << path;
  }
}

TEST(EmbeddedUi, EveryScriptHasAPolicyHash) {
  AssetProvider assets(lumiko_ui_assets);
  std::size_t scripts = 0;
  for (auto path : assets.list())
    if (path.ends_with(".js") || path.ends_with(".mjs")) ++scripts;
  const auto hashes = assets.csp_hashes("/index.html");
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(hashes.size(), scripts);  // the pages carry no inline script
  for (auto h : hashes) {
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'")) << h;
    // A SHA-256 digest is 32 bytes, or 44 characters in base64; with the 8 of the opening 'sha256-
    // and the closing quote that makes 53.
    EXPECT_EQ(h.size(), 53u) << h;
  }
}

TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (auto c :
       {Case{"/index.html", "text/html; charset=utf-8"}, Case{"/a/b.js", "text/javascript; charset=utf-8"},
        Case{"/w.mjs", "text/javascript; charset=utf-8"}, Case{"/s.css", "text/css; charset=utf-8"},
        Case{"/f.woff2", "font/woff2"}, Case{"/i.png", "image/png"}, Case{"/LICENSE", "application/octet-stream"}}) {
    EXPECT_EQ(lumiko::platform::mime_type(c.path), c.type) << c.path;
  }
}

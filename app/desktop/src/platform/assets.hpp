#pragma once
// The web UI carried inside the program: a table of Brotli-compressed files
// generated at build time, with the script hashes for the security policy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko::platform {

struct EmbeddedFile {
  std::string_view path;  // from the UI root, with a leading "/"
  const unsigned char* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // decompressed
};

struct PageHashes {
  std::string_view page;
  const std::string_view* hashes;
  std::size_t count;
};

struct EmbeddedTable {
  const EmbeddedFile* files;
  std::size_t file_count;
  const std::uint32_t* slots;
  std::size_t slot_count;
  const std::uint32_t* displacements;
  std::size_t bucket_count;
  const std::string_view* script_hashes;  // one per .js/.mjs file
  std::size_t script_hash_count;
  const PageHashes* pages;  // inline-script hashes per HTML page
  std::size_t page_count;
};

// The asset provider: exact-path lookup, decompression, listing and the
// security-policy hashes of a page.
class AssetProvider {
 public:
  explicit AssetProvider(const EmbeddedTable& table) : table_(&table) {}

  const EmbeddedFile* find(std::string_view path) const;
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  std::vector<std::string_view> list() const;
  // The hashes common to all pages followed by the page's own.
  std::vector<std::string_view> csp_hashes(std::string_view page) const;

 private:
  const EmbeddedTable* table_;
};

// Content type served for a path, by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace lumiko::platform

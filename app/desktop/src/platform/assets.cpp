/*
 * Looks up embedded files by exact path, decompresses them whole and gathers the script hashes a
 * page needs. A lookup repeats the two hash steps of build_perfect_hash on the stored arrays, and
 * get builds on find. The provider keeps only a pointer to its table, so the table must outlive
 * it, and the file pointers and string views handed out refer to the table's data.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include "platform/asset_hash.hpp"

namespace lumiko::platform {

const EmbeddedFile* AssetProvider::find(std::string_view path) const {
  // Leaves before the remainder by bucket_count, which must not be zero.
  if (table_->file_count == 0) return nullptr;
  const std::size_t bucket = bucket_of(path, table_->bucket_count);
  const std::size_t slot = slot_of(path, table_->displacements[bucket], table_->slot_count);
  const std::uint32_t index = table_->slots[slot];
  if (index == kEmptySlot || index >= table_->file_count) return nullptr;
  const EmbeddedFile& file = table_->files[index];
  // An unknown path also hashes to a slot, often a filled one; only this comparison tells it
  // apart.
  return file.path == path ? &file : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view path) const {
  const EmbeddedFile* file = find(path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> out(file->original_size);
  // Goes in as the room available and comes back as the bytes written, so a file that decodes too
  // short is refused as well.
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(file->size, file->data, &out_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != file->original_size) {
    // The table is built with the program; a file that doesn't decode is a build fault.
    throw std::logic_error("embedded file does not decompress: " + std::string(path));
  }
  return out;
}

std::vector<std::string_view> AssetProvider::list() const {
  std::vector<std::string_view> out;
  out.reserve(table_->file_count);
  for (std::size_t i = 0; i < table_->file_count; ++i) out.push_back(table_->files[i].path);
  return out;
}

std::vector<std::string_view> AssetProvider::csp_hashes(std::string_view page) const {
  std::vector<std::string_view> out(table_->script_hashes, table_->script_hashes + table_->script_hash_count);
  for (std::size_t i = 0; i < table_->page_count; ++i) {
    // A page without an entry gets just the common hashes.
    if (table_->pages[i].page != page) continue;
    for (std::size_t k = 0; k < table_->pages[i].count; ++k) out.push_back(table_->pages[i].hashes[k]);
  }
  return out;
}

std::string_view mime_type(std::string_view path) {
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // The comparison is case-sensitive and looks at the end of the path: "/app.js.map" is JSON,
  // while "/LOGO.PNG" falls through to the generic type.
  for (const auto& e : types) {
    if (path.ends_with(e.ext)) return e.type;
  }
  return "application/octet-stream";
}

}  // namespace lumiko::platform

/*
 * Turns PDF content that arrives as UTF-8 text, one character per byte, back into raw bytes and
 * writes it to a file. The export runs the conversion first, so text that fails it never reaches
 * the disk.
 */
#include "lumiko/core/plan_pdf.hpp"

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/error.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace {

constexpr std::string_view kNotAPdf = "not a PDF";

}  // namespace

std::expected<std::string, std::string> plan_pdf_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Only the two-byte forms of U+0080..U+00FF (lead byte C2 or C3) stand for one byte each.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return std::unexpected(std::string(kNotAPdf));
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return std::unexpected(std::string(kNotAPdf));
    // Joins the low bits of both bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    bytes.push_back(static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F)));
    i += 2;
  }
  // Checked on the decoded bytes. Empty text decodes without fault and is refused here.
  if (bytes.size() < 5 || !bytes.starts_with("%PDF-")) return std::unexpected(std::string(kNotAPdf));
  return bytes;
}

std::expected<void, std::string> export_plan_pdf(const std::filesystem::path& path, std::string_view text) {
  auto bytes = plan_pdf_bytes(text);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write_atomic(path, *bytes); !written) return std::unexpected(path_message(path, written.error().message));
  return {};
}

}  // namespace lumiko::core

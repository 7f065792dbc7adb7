#include "lumiko/core/show_names.hpp"

#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {

std::expected<std::string, Error> check_show_name(std::string_view name) {
  std::string trimmed = trim_white_space(name);
  const std::size_t length = count_scalars(trimmed);
  if (length < 1 || length > kShowNameMaxScalars) {
    return std::unexpected(make_error("A show's name is 1–60 characters."));
  }
  return trimmed;
}

std::string show_id_base(std::string_view trimmed_name) {
  std::string id;
  // Working byte by byte gives the same text as working by character: every
  // byte of a non-ASCII character is a "other character", and runs of those
  // collapse into one "-" anyway.
  for (const char c : trimmed_name) {
    if (c >= 'A' && c <= 'Z') {
      id += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += c;
    } else if (!id.empty() && id.back() != '-') {
      id += '-';
    }
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  if (id.empty()) id = "show";
  if (id.size() > kShowIdBaseMax) id.resize(kShowIdBaseMax);
  return id;
}

std::string name_within_rules(std::string_view name, std::string_view id) {
  std::string kept = trim_white_space(first_scalars(trim_white_space(name), kShowNameMaxScalars));
  if (kept.empty()) kept = trim_white_space(first_scalars(id, kShowNameMaxScalars));
  if (kept.empty()) kept = "Show";
  return kept;
}

bool is_plain_show_id(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.size() > kShowIdMaxBytes) return false;
  // The store's own files in the shows folder: the index, its temporary
  // files and its set-aside copies.
  if (id == "index.json" || id.starts_with("index.json.") || id.starts_with("index.broken-")) return false;
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace lumiko::core

/*
 * Loads and saves the user's consent as JSON. Loading reports no error: a file that cannot be
 * read, or that holds one value of a wrong type, counts as no answer at all. Saving passes on the
 * message of a failed write.
 */
#include "lumiko/core/consent.hpp"

#include <nlohmann/json.hpp>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/json_store.hpp"
#include "lumiko/core/text_file.hpp"

namespace lumiko::core {
namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

std::optional<Consent> read_consent(const std::string& bytes) {
  auto parsed = parse_json_strict(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& j = *parsed;
  Consent c;
  // False means a wrong type; a missing key or null leaves the answer unset.
  auto read_bool = [&](const char* key, std::optional<bool>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!read_bool("consent", c.consent) || !read_bool("crashReports", c.crashReports)) return std::nullopt;
  if (auto it = j.find("installId"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    c.installId = it->get<std::string>();
  }
  if (auto it = j.find("revision"); it != j.end() && !it->is_null()) {
    auto v = json_as_uint64(*it);
    // Checked before the cast, which would turn 4294967296 into revision 0.
    if (!v || *v > 0xFFFFFFFFull) return std::nullopt;
    c.revision = static_cast<std::uint32_t>(*v);
  }
  return c;
}

}  // namespace

std::string consent_text(const Consent& consent) {
  // The ordered type writes the keys in the order they are set here.
  nlohmann::ordered_json j;
  j["consent"] = or_null(consent.consent);
  j["installId"] = or_null(consent.installId);
  j["revision"] = consent.revision;
  j["crashReports"] = or_null(consent.crashReports);
  return to_json_text(j);
}

Consent deserialize_consent(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return {};
  auto read = read_consent(*bytes);
  if (!read) return {};
  // A yes given under another revision no longer counts, so it is cleared together with its
  // install id. A no stays whatever its revision, and so does the crashReports answer.
  if (read->consent == true && read->revision != kConsentRevision) {
    read->consent.reset();
    read->installId.reset();
    read->revision = 0;
  }
  return *read;
}

std::expected<void, std::string> save_consent(const std::filesystem::path& path, const Consent& consent) {
  if (auto written = write_json_store(path, consent_text(consent)); !written) {
    return std::unexpected(written.error().message);
  }
  return {};
}

}  // namespace lumiko::core

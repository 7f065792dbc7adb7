#pragma once
// The updater: asks the update endpoint for its manifest, decides whether it
// offers a newer version, downloads that version's file for this platform into
// memory and checks its minisign signature, and hands the verified bytes to an
// installer. Nothing of a download touches the disk before its signature holds.
//
// The manifest at the endpoint (a JSON object):
//   { "version": "1.4.0", "notes": "…", "pub_date": "…",
//     "platforms": { "linux-x86_64": { "url": "https://…", "signature": "<base64 of the .minisig file>" } },
//     … members of the program's own, such as "releaseNotes" }
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/minisign.hpp"

namespace lumiko::platform {

// The platform name of this build in the manifest's "platforms".
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

// An update the endpoint offers.
struct UpdateRecord {
  std::string version;          // as the manifest writes it
  std::string current_version;  // the version that runs now
  std::string notes;            // empty when the manifest has none
  nlohmann::json manifest;      // the whole manifest
  std::string url;              // this platform's download address
  std::string signature;        // the text of its minisign signature file
};

// Called once per received chunk with its length and the announced size.
using ProgressFn = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

// Puts verified update bytes in place of the program.
class Installer {
 public:
  virtual ~Installer() = default;
  virtual std::expected<void, std::string> install(const UpdateRecord& update, std::span<const std::uint8_t> bytes) = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // The update offered, or none when the endpoint offers nothing newer.
  virtual std::expected<std::optional<UpdateRecord>, std::string> check() = 0;
  // The update's file, complete and with a valid signature.
  virtual std::expected<std::vector<std::uint8_t>, std::string> download(const UpdateRecord& update,
                                                                         const ProgressFn& progress) = 0;
  virtual std::expected<void, std::string> install(const UpdateRecord& update, std::span<const std::uint8_t> bytes) = 0;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // tried in order; the first that answers decides
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string current_version;
  // Whether `offered` is newer than `current`; an error for a version that can't be read.
  std::function<std::expected<bool, std::string>(std::string_view offered, std::string_view current)> is_newer;
  HttpOptions manifest_http;  // for the manifest
  HttpOptions download_http;  // for the update's file
};

// The time limits and sizes the program uses.
UpdaterConfig default_updater_config();

// The updater over HTTPS. Fails when the key can't be read or there is no endpoint.
std::expected<std::unique_ptr<Updater>, std::string> make_updater(UpdaterConfig config,
                                                                  std::shared_ptr<Installer> installer);

// The facility registered with the application when the declared configuration
// has an updater entry: it builds an updater from those settings on request.
struct UpdaterPlugin {
  std::function<std::expected<std::unique_ptr<Updater>, std::string>()> build;
};

// Installs an update that is the new program file: it is written beside the
// program through a temporary file, given the program's mode and renamed over
// it, so the path holds the old or the new program, never a part of one. The
// running process keeps its own copy until it starts again.
class ExecutableInstaller final : public Installer {
 public:
  explicit ExecutableInstaller(std::filesystem::path program) : program_(std::move(program)) {}
  std::expected<void, std::string> install(const UpdateRecord& update, std::span<const std::uint8_t> bytes) override;
  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path program_;
};

// The path of the running program, resolved (/proc/self/exe).
std::expected<std::filesystem::path, std::string> running_program_path();

}  // namespace lumiko::platform

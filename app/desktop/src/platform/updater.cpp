/*
 * Finds, fetches, verifies and installs an update over HTTP. make_updater checks the settings and
 * builds the HttpUpdater; its check() turns a manifest into an UpdateRecord, download() takes that
 * record and returns bytes whose signature held, and install() passes both to the installer. The
 * calls share no state beyond the settings, key and installer fixed at construction, so the caller
 * carries the record and the bytes from one step to the next. ExecutableInstaller is the step that
 * replaces a program file on disk. Failures travel as sentences, each step adding its own prefix.
 */
#include "platform/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/file_write.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The pointer leads into `object` and holds only while that object lives unchanged; null means the
// key is absent.
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> text_member(const json& object, std::string_view key, std::string_view what) {
  const json* value = member(object, key);
  if (!value || !value->is_string())
    return std::unexpected(std::string(what) + " has no text \"" + std::string(key) + "\"");
  return value->get<std::string>();
}

// The body of a 2xx answer; any other answer or failure as a sentence.
std::expected<std::vector<std::uint8_t>, std::string> fetch_body(const std::string& url, const HttpOptions& options,
                                                                 const ChunkFn& on_chunk = {}) {
  HttpRequest request;
  request.url = url;
  auto reply = http_request(request, options, on_chunk);
  if (!reply) return std::unexpected(reply.error().message);
  // Statuses 200 to 299 pass; a 304 or a 404 becomes an error, so its body is never taken for a
  // manifest or an update.
  if (reply->status < 200 || reply->status >= 300)
    return std::unexpected("the server answered HTTP " + std::to_string(reply->status));
  return std::move(reply->body);
}

class HttpUpdater final : public Updater {
 public:
  HttpUpdater(UpdaterConfig config, MinisignPublicKey key, std::shared_ptr<Installer> installer)
      : config_(std::move(config)), key_(key), installer_(std::move(installer)) {}

  // Only a failed request or a status outside 2xx moves on to the next endpoint. Once one answers
  // with 2xx, its manifest settles the result, even when it can't be read. If two endpoints fail
  // in turn, the message tells of the second.
  std::expected<std::optional<UpdateRecord>, std::string> check() override {
    std::string failure = "there is no update endpoint";
    for (const auto& endpoint : config_.endpoints) {
      auto body = fetch_body(endpoint, config_.manifest_http);
      if (!body) {
        failure = body.error();
        continue;
      }
      auto manifest =
          core::parse_json_strict(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
      if (!manifest) return std::unexpected("The update server's answer can't be read: " + manifest.error().message);
      return read_manifest(std::move(*manifest));
    }
    return std::unexpected("Couldn't check for updates: " + failure);
  }

  std::expected<std::vector<std::uint8_t>, std::string> download(const UpdateRecord& update,
                                                                 const ProgressFn& progress) override {
    // The callback refers to the caller's `progress`, so it must not be kept beyond this call. An
    // empty `progress` is allowed.
    ChunkFn on_chunk = [&progress](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
      if (progress) progress(chunk.size(), total);
    };
    auto bytes = fetch_body(update.url, config_.download_http, on_chunk);
    if (!bytes) return std::unexpected("Couldn't download the update: " + bytes.error());
    auto signature = base64_decode(update.signature);
    if (!signature) return std::unexpected(std::string("The update was refused: the update's signature is malformed"));
    // The check needs the whole file, so the bytes stay in this function until it passes; a
    // refused download returns only the sentence.
    if (auto verified = verify_minisign(key_, *signature, *bytes); !verified)
      return std::unexpected("The update was refused: " + verified.error());
    return bytes;
  }

  // Expects the bytes that download() returned for this record: the signature is not checked again
  // here.
  std::expected<void, std::string> install(const UpdateRecord& update, std::span<const std::uint8_t> bytes) override {
    if (!installer_) return std::unexpected(std::string("This program can't install updates."));
    return installer_->install(update, bytes);
  }

 private:
  // Takes the manifest by value because it ends up inside the record.
  std::expected<std::optional<UpdateRecord>, std::string> read_manifest(json manifest) {
    const std::string bad = "The update server's answer can't be read: ";
    if (!manifest.is_object()) return std::unexpected(bad + "it is not a JSON object");
    auto version = text_member(manifest, "version", "the manifest");
    if (!version) return std::unexpected(bad + version.error());
    auto newer = config_.is_newer(*version, config_.current_version);
    if (!newer) return std::unexpected(bad + newer.error());
    // Decided before the platforms are looked at, so a manifest that offers nothing newer counts
    // as "no update" even when it lacks an entry for this platform.
    if (!*newer) return std::optional<UpdateRecord>();

    UpdateRecord record;
    record.version = *version;
    record.current_version = config_.current_version;
    // Notes are optional: when missing or not text they stay empty and the update is still
    // offered.
    if (const json* notes = member(manifest, "notes"); notes && notes->is_string())
      record.notes = notes->get<std::string>();
    const json* platforms = member(manifest, "platforms");
    const json* entry = platforms && platforms->is_object() ? member(*platforms, kUpdateTarget) : nullptr;
    if (!entry || !entry->is_object())
      return std::unexpected("The update " + *version + " has no download for " + std::string(kUpdateTarget) + ".");
    auto url = text_member(*entry, "url", "the platform entry");
    if (!url) return std::unexpected(bad + url.error());
    auto signature = text_member(*entry, "signature", "the platform entry");
    if (!signature) return std::unexpected(bad + signature.error());
    record.url = std::move(*url);
    record.signature = std::move(*signature);
    // Moved last, since `platforms` and `entry` point into the manifest; the url and signature
    // were copied out before.
    record.manifest = std::move(manifest);
    return std::optional<UpdateRecord>(std::move(record));
  }

  UpdaterConfig config_;
  MinisignPublicKey key_;
  std::shared_ptr<Installer> installer_;
};

}  // namespace

// Sets limits only. The endpoints, key, current version and version rule are left for the caller
// to fill in before make_updater.
UpdaterConfig default_updater_config() {
  UpdaterConfig config;
  config.manifest_http.connect_timeout = std::chrono::seconds(10);
  config.manifest_http.total_timeout = std::chrono::seconds(30);
  config.manifest_http.stall_timeout = std::chrono::seconds(15);
  config.manifest_http.max_bytes = 1 << 20;
  config.manifest_http.max_redirects = 5;
  config.download_http.connect_timeout = std::chrono::seconds(10);
  // Large files on slow lines, but never without end: 512 MiB in this time is 150 kB/s.
  config.download_http.total_timeout = std::chrono::minutes(60);
  config.download_http.stall_timeout = std::chrono::seconds(30);
  config.download_http.max_bytes = std::uint64_t(512) << 20;  // held in memory until installed
  config.download_http.max_redirects = 5;
  return config;
}

// Testing the version rule here lets check() call it without a test of its own. A null installer
// is accepted: checking and downloading still work, and install() reports the lack.
std::expected<std::unique_ptr<Updater>, std::string> make_updater(UpdaterConfig config,
                                                                  std::shared_ptr<Installer> installer) {
  if (config.endpoints.empty()) return std::unexpected(std::string("The updater has no update endpoint."));
  if (!config.is_newer) return std::unexpected(std::string("The updater has no version rule."));
  auto key = decode_minisign_public_key(config.pubkey);
  if (!key) return std::unexpected("The updater can't start: " + key.error());
  return std::make_unique<HttpUpdater>(std::move(config), *key, std::move(installer));
}

// Linux adds " (deleted)" to this link's text once the running file has been replaced, so ask for
// the path before installing over it.
std::expected<fs::path, std::string> running_program_path() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the running program can't be found: " + ec.message());
  return program;
}

std::expected<void, std::string> ExecutableInstaller::install(const UpdateRecord&,
                                                              std::span<const std::uint8_t> bytes) {
  const std::string failed = "Couldn't install the update: ";
  static constexpr std::uint8_t kElf[] = {0x7f, 'E', 'L', 'F'};
  // The size is tested first because the comparison reads four bytes.
  if (bytes.size() < sizeof kElf || !std::equal(std::begin(kElf), std::end(kElf), bytes.begin()))
    return std::unexpected(failed + "it is not a Linux program");
  if (auto guarded = core::guard_write_path(program_); !guarded)
    return std::unexpected(failed + guarded.error().message);

  // The new file gets the program's permission bits (an executable stays executable).
  mode_t mode = 0755;
  struct stat info {};
  // The mask drops the file type and keeps the permission bits: 0100755 becomes 0755. If the
  // program can't be examined, 0755 stays.
  if (::stat(program_.c_str(), &info) == 0) mode = info.st_mode & 07777;

  // The temporary file must share the program's folder, because rename can't cross file systems. A
  // bare file name has an empty parent, hence ".".
  const fs::path folder = program_.parent_path().empty() ? fs::path(".") : program_.parent_path();
  // For /opt/app/player and process 4321 this gives /opt/app/.player.update-4321.tmp.
  const fs::path temporary =
      folder / ("." + program_.filename().string() + ".update-" + std::to_string(::getpid()) + ".tmp");
  ::unlink(temporary.c_str());  // a leftover of an earlier attempt of this process id
  // O_EXCL makes the open fail if the name exists again, and 0600 keeps other users out until the
  // content is complete.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(failed + core::last_os_error().message);
  // The error is taken by value, read from errno before close and unlink can change it.
  auto fail = [&](core::Error error) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(failed + error.message);
  };
  if (auto written = core::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written)
    return fail(written.error());
  // Set after writing, as a write may clear the set-user-id bits; unlike the mode given to open,
  // this one is not cut by the umask.
  if (::fchmod(fd, mode) != 0) return fail(core::last_os_error());
  // The content must reach the disk before the rename, or a crash could leave the program's name
  // on an incomplete file.
  if (::fsync(fd) != 0) return fail(core::last_os_error());
  if (::rename(temporary.c_str(), program_.c_str()) != 0) return fail(core::last_os_error());
  ::close(fd);
  // Makes the rename itself last through a crash. When this fails, the new program is already in
  // place although an error is returned.
  if (auto synced = core::sync_folder(folder); !synced) return std::unexpected(failed + synced.error().message);
  return {};
}

}  // namespace lumiko::platform

// The updater against the stand-in HTTPS server, with files signed by minisign.
#include <unistd.h>

#include "update_fixture.hpp"
#include "updates/update_state.hpp"
#include "updates/updater_plugin.hpp"

namespace {

using namespace update_test;
using lumiko::platform::UpdateRecord;
using json = nlohmann::json;

// SetUp writes the payload and its signature anew for each test, while the server, its folder and
// the keys last for the whole suite. A test that relies on latest.json has to write it first, or
// it may read the one an earlier test left behind.
class UpdaterTest : public ::testing::Test {
 protected:
  // One server and one pair of keys for the suite.
  static void SetUpTestSuite() {
    // Returning here leaves server null and dir empty. SetUp then skips each test before it
    // touches them, and TearDownTestSuite has no folder to remove.
    if (!tools_present()) return;
    // The process id keeps two runs at the same time out of each other's folder; the removal after
    // it clears what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("lumiko-updater-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Both key pairs land in dir itself, beside the "served" folder that Server creates, so the
    // secret keys are not among the served files.
    key = make_key(dir, "trusted");
    other = make_key(dir, "other");
    server = std::make_unique<Server>(dir);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder, because its process was started with the paths of files
    // inside it.
    server.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
  void SetUp() override {
    if (!tools_present()) GTEST_SKIP() << "minisign, openssl or python3 missing (scripts/setup.sh test installs them)";
    ASSERT_TRUE(server && server->port > 0) << "the stand-in server did not start";
    // The update: an ELF-looking file a few chunks long.
    payload = std::string(
                  "\x7f"
                  "ELF",
                  4) +
              std::string(20000, 'x');
    // The first four bytes stay and the rest cycle through the alphabet by position: index 4 is
    // 'e', index 26 is 'a' again. A chunk put in the wrong place can then show up in a comparison,
    // which a run of equal letters would hide. The whole payload is 20004 bytes.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = i < 4 ? payload[i] : char('a' + i % 26);
    write_file(server->folder / "lumiko-1.4.0", payload);
    // minisign reads the file from disk, so it has to be written before this. The result is base64
    // of the whole .minisig text with its comments, not of the signature line alone.
    signature = base64_of_file(sign(key, server->folder / "lumiko-1.4.0", "lumiko 1.4.0"));
  }
  // The silence limit is short only where a case waits for it: a stand-in
  // slowed by a busy machine must not read as a silent one.
  static constexpr std::chrono::milliseconds kPatient{15000};
  lumiko::platform::UpdaterConfig config(const std::string& endpoint_path, std::chrono::milliseconds stall = kPatient) {
    auto c = lumiko::updater_config_for({{server->url(endpoint_path)}, key.pub_base64()}, "0.35.0");
    c.manifest_http.ca_file = c.download_http.ca_file = server->cert.string();
    c.manifest_http.total_timeout = std::chrono::seconds(30);
    c.manifest_http.stall_timeout = c.download_http.stall_timeout = stall;
    return c;
  }
  // Each call builds a new updater, so a case can pick its own endpoint and silence limit, and a
  // download runs without a check before it on the same object.
  std::unique_ptr<lumiko::platform::Updater> updater(const std::string& endpoint_path = "files/latest.json",
                                                     std::chrono::milliseconds stall = kPatient) {
    auto u = lumiko::platform::make_updater(config(endpoint_path, stall), nullptr);
    EXPECT_TRUE(u) << (u ? "" : u.error());
    return std::move(*u);
  }
  void serve_manifest(const json& m) { write_file(server->folder / "latest.json", m.dump()); }
  // Builds by hand what a check would have found, so that the download tests can pair any served
  // path with any signature and need no manifest.
  UpdateRecord record(const std::string& path, const std::string& sig) {
    UpdateRecord r;
    r.version = "1.4.0";
    r.current_version = "0.35.0";
    r.url = server->url(path);
    r.signature = sig;
    return r;
  }

  static inline fs::path dir;
  static inline KeyPair key, other;
  static inline std::unique_ptr<Server> server;
  std::string payload, signature;
};

TEST_F(UpdaterTest, CheckFindsANewerVersionAndNothingOtherwise) {
  serve_manifest(manifest("1.4.0", server->url("files/lumiko-1.4.0"), signature));
  // The answer has two layers: the outer one says whether the check worked, the inner one whether
  // there is an update. Both need testing before the record is read.
  auto found = updater()->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.4.0");
  EXPECT_EQ((*found)->current_version, "0.35.0");
  EXPECT_EQ((*found)->notes, "Fixes and more");
  EXPECT_EQ((*found)->url, server->url("files/lumiko-1.4.0"));
  EXPECT_EQ((*found)->manifest["pub_date"], "2026-12-01T10:00:00Z");

  // Being up to date is a success with an empty inner value, not an error. 0.35.0-rc.1 belongs
  // here because a pre-release ranks below its own release.
  for (const char* same_or_older : {"0.35.0", "0.34.9", "0.35.0-rc.1"}) {
    serve_manifest(manifest(same_or_older, "https://x", "y"));
    auto none = updater()->check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << same_or_older;
  }
  // Through a redirect on the same secure server.
  serve_manifest(manifest("0.36.0", server->url("files/lumiko-1.4.0"), signature));
  auto redirected = updater("redirect/files/latest.json")->check();
  ASSERT_TRUE(redirected) << redirected.error();
  ASSERT_TRUE(*redirected);
  EXPECT_EQ((*redirected)->version, "0.36.0");
}

TEST_F(UpdaterTest, CheckFailuresAnswerTheUpdatersText) {
  // The manifest is readable and offers a newer version, so the failures below come from the
  // connection and not from the content.
  serve_manifest(manifest("1.4.0", "https://x", "y"));
  struct Case {
    const char* endpoint;
    const char* contains;
    std::chrono::milliseconds stall = kPatient;
  } cases[] = {
      {"files/missing.json", "HTTP 404"},
      {"redirect-http/files/latest.json", "Couldn't check for updates"},  // plain HTTP is never followed
      {"stall-headers/latest.json", "Couldn't check for updates: the server sent nothing for 500 ms",
       std::chrono::milliseconds(500)},
  };
  for (const auto& c : cases) {
    auto result = updater(c.endpoint, c.stall)->check();
    ASSERT_FALSE(result) << c.endpoint;
    EXPECT_NE(result.error().find(c.contains), std::string::npos) << c.endpoint << ": " << result.error();
  }
  // A certificate nobody vouches for is refused: the system's store doesn't know it.
  auto cfg = config("files/latest.json");
  // Only the manifest's connection loses the certificate file, since a check fails before any
  // download could start.
  cfg.manifest_http.ca_file.clear();
  auto untrusted = (*lumiko::platform::make_updater(cfg, nullptr))->check();
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

  // A manifest that isn't JSON, and one without this platform.
  write_file(server->folder / "latest.json", "{\"version\": \"1.4.0\",");
  auto broken = updater()->check();
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("can't be read"), std::string::npos) << broken.error();
  // This one parses and its version is newer, so the check gets as far as looking up the platform
  // and fails there. The text is compared whole, which ties this test to a linux-x86_64 build.
  serve_manifest(json{{"version", "1.4.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}});
  auto elsewhere = updater()->check();
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "The update 1.4.0 has no download for linux-x86_64.");
}

TEST_F(UpdaterTest, DownloadReportsEveryChunkAndAnswersTheVerifiedBytes) {
  // The three paths cover a reply with a known length, one without a length, and one reached
  // through a redirect. The bytes must be the same for all of them; only the reported total
  // differs.
  for (const char* path : {"files/lumiko-1.4.0", "nolength/lumiko-1.4.0", "redirect/files/lumiko-1.4.0"}) {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> events;
    auto bytes = updater()->download(
        record(path, signature),
        [&](std::uint64_t chunk, std::optional<std::uint64_t> total) { events.emplace_back(chunk, total); });
    ASSERT_TRUE(bytes) << path << ": " << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), payload) << path;
    ASSERT_FALSE(events.empty()) << path;
    std::uint64_t sum = 0;
    for (const auto& [chunk, total] : events) {
      // Each event carries the size of its own chunk, not a running count, so the sizes have to
      // add up to 20004.
      sum += chunk;
      if (std::string_view(path).starts_with("nolength"))
        EXPECT_FALSE(total) << path;
      else
        EXPECT_EQ(total, payload.size()) << path;
    }
    EXPECT_EQ(sum, payload.size()) << path;
  }
}

TEST_F(UpdaterTest, DownloadRefusesWhatTheTrustedKeyDidNotSign) {
  const fs::path served = server->folder;
  // The same file changed after signing.
  std::string tampered = payload;
  // Flips the lowest bit of one byte: index 100 holds 'w' (100 % 26 is 22) and becomes 'v'. The
  // length stays the same, so only the signature can tell the files apart.
  tampered[100] ^= 1;
  write_file(served / "tampered", tampered);
  // Signed by another key: as it is (another key id), and with our key id put in.
  write_file(served / "other-signed", payload);
  const fs::path other_sig = sign(other, served / "other-signed", "lumiko 1.4.0");
  std::string other_text = read_file(other_sig);
  const std::string trusted_text = read_file(served / "lumiko-1.4.0.minisig");
  {
    // Line 2 is base64 of "ED" + key id (8) + signature (64): the first 12 characters cover "ED" and 7 id bytes
    // and the 13th mixes the last id byte with the signature, so take 16 characters from our signature
    // (12 bytes: "ED", the id and 2 signature bytes) and keep the other key's signature after them.
    auto line = [](const std::string& text) {
      auto a = text.find('\n') + 1;
      return std::pair{a, text.find('\n', a)};
    };
    auto [oa, oe] = line(other_text);
    auto [ta, te] = line(trusted_text);
    std::string forged = other_text;
    // Equal lengths are swapped, so the base64 after them still decodes in step. With the trusted
    // id in place the key comparison passes, and the refusal has to come from the signature
    // itself.
    forged.replace(oa, 16, trusted_text.substr(ta, 16));
    write_file(dir / "forged.minisig", forged);
    (void)oe;
    (void)te;
  }
  // Our signature with its trusted comment changed.
  std::string comment_changed = trusted_text;
  // Both texts have 12 characters and the file's own signature is left alone, so what fails is the
  // second signature, the one that covers the trusted comment.
  comment_changed.replace(comment_changed.find("lumiko 1.4.0"), 12, "lumiko 9.9.9");
  write_file(dir / "comment.minisig", comment_changed);
  // The old "Ed" form of minisign (no prehash) is accepted.
  write_file(served / "legacy", payload);
  // The legacy form gets its own copy of the payload, because sign() writes next to the file and
  // would otherwise replace lumiko-1.4.0.minisig.
  const std::string legacy = base64_of_file(sign(key, served / "legacy", "lumiko 1.4.0", true));

  struct Case {
    const char* path;
    std::string signature;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"files/legacy", legacy, nullptr},
      {"files/tampered", signature, "The update was refused: the update's signature does not match its content"},
      {"files/other-signed", base64_of_file(other_sig),
       "The update was refused: the update was signed with another key than this program trusts"},
      {"files/other-signed", base64_of_file(dir / "forged.minisig"),
       "The update was refused: the update's signature does not match its content"},
      {"files/lumiko-1.4.0", base64_of_file(dir / "comment.minisig"),
       "The update was refused: the update's trusted comment does not match its signature"},
      {"files/lumiko-1.4.0", "bm90IGEgc2lnbmF0dXJl", "The update was refused: the update's signature is malformed"},
  };
  for (const auto& c : cases) {
    // The empty callback also shows that a download works when nobody listens to its progress.
    auto bytes = updater()->download(record(c.path, c.signature), {});
    if (!c.error) {
      EXPECT_TRUE(bytes) << c.path << ": " << bytes.error();
      continue;
    }
    ASSERT_FALSE(bytes) << c.path;
    EXPECT_EQ(bytes.error(), c.error) << c.path;
  }
}

TEST_F(UpdaterTest, DownloadFailsOnACutOrStalledTransfer) {
  struct Case {
    const char* path;
    const char* error;
    std::chrono::milliseconds stall = kPatient;
  } cases[] = {
      {"truncated/lumiko-1.4.0", "Couldn't download the update: transfer closed with 10002 bytes remaining to read"},
      {"stall/lumiko-1.4.0", "Couldn't download the update: the server sent nothing for 500 ms",
       std::chrono::milliseconds(500)},
      {"files/missing", "Couldn't download the update: the server answered HTTP 404"},
  };
  for (const auto& c : cases) {
    std::uint64_t received = 0;
    // Chunks may be reported before the transfer breaks, so the count need not be zero; it only
    // has to stay below the full 20004. The truncated case stops halfway, with 10002 bytes still
    // to come.
    auto bytes =
        updater("files/latest.json", c.stall)->download(record(c.path, signature), [&](std::uint64_t chunk, auto) {
          received += chunk;
        });
    ASSERT_FALSE(bytes) << c.path;
    EXPECT_EQ(bytes.error(), c.error) << c.path;
    EXPECT_LT(received, payload.size()) << c.path;
  }
}

TEST_F(UpdaterTest, AKeyThatIsNotAMinisignKeyStopsTheUpdater) {
  auto cfg = config("files/latest.json");
  cfg.pubkey = "bm90IGEga2V5";
  // A bad key is reported when the updater is built, before any request is made, so this test
  // needs no manifest.
  auto u = lumiko::platform::make_updater(cfg, nullptr);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), "The updater can't start: the update key is not a minisign public key");
}

// Numeric pre-release fields compare as numbers, so rc.2 is older than rc.10 although the text
// sorts the other way. A field with letters ranks above a numeric one, a longer list of fields
// wins when the earlier ones are equal, and build metadata after '+' doesn't count.
TEST(UpdateVersions, NewerFollowsSemanticVersionPrecedence) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.35.1", "0.35.0", true},
      {"0.35.0", "0.35.0", false},
      {"0.34.9", "0.35.0", false},
      {"1.0.0", "0.35.0", true},
      {"0.35.0", "0.35.0-rc.1", true},
      {"0.35.0-rc.2", "0.35.0-rc.10", false},
      {"0.35.0-rc.a", "0.35.0-rc.9", true},
      {"0.35.0+build.9", "0.35.0", false},
      {"0.35.0-rc.1.1", "0.35.0-rc.1", true},
  };
  for (const auto& c : cases) {
    auto n = lumiko::is_newer_version(c.offered, c.current);
    ASSERT_TRUE(n) << c.offered;
    EXPECT_EQ(*n, c.newer) << c.offered << " vs " << c.current;
  }
  // A leading "v" makes the version unreadable. What is checked here is that there is no answer at
  // all, unlike the false inside an answer in the table above.
  EXPECT_FALSE(lumiko::is_newer_version("v1.0.0", "0.35.0"));
}

}  // namespace

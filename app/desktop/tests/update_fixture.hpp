#pragma once
// Test aids of the updater: minisign key pairs and signatures made by Debian's
// minisign tool, a certificate made by openssl, and the stand-in update server
// (update_server.py) on 127.0.0.1 with that certificate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/minisign.hpp"
#include "platform/updater.hpp"
#include "stand_in.hpp"

namespace update_test {

namespace fs = std::filesystem;

using stand_in::have_tool;

inline int run(const std::string& command) { return stand_in::run_quietly(command); }

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Standard base64 (openssl's tool, so the test doesn't reuse the code it checks).
inline std::string base64_of_file(const fs::path& p) {
  FILE* f = ::popen(("openssl base64 -A -in '" + p.string() + "'").c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

struct KeyPair {
  fs::path pub, sec;
  std::string pub_base64() const { return base64_of_file(pub); }
};

inline KeyPair make_key(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  EXPECT_EQ(run("minisign -G -f -W -p '" + k.pub.string() + "' -s '" + k.sec.string() + "'"), 0);
  return k;
}

// Signs `file` into `file`.minisig; `legacy` makes the old "Ed" form.
inline fs::path sign(const KeyPair& key, const fs::path& file, const std::string& comment, bool legacy = false) {
  fs::path sig = file.string() + ".minisig";
  EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.sec.string() + "' -m '" +
                file.string() + "' -x '" + sig.string() + "' -t '" + comment + "'"),
            0);
  return sig;
}

// The stand-in server, its certificate and its folder of files.
class Server {
 public:
  explicit Server(const fs::path& dir) : folder(dir / "served") {
    fs::create_directories(folder);
    const auto certificate = stand_in::make_certificate(dir);
    EXPECT_TRUE(certificate.made);
    cert = certificate.cert;
    key = certificate.key;
    process_ = std::make_unique<stand_in::Process>(
        "update_server.py", std::vector<std::string>{folder.string(), cert.string(), key.string()});
    port = process_->port;
  }

  std::string url(const std::string& path) const { return process_->url(path); }

  fs::path folder, cert, key;
  int port = 0;

 private:
  std::unique_ptr<stand_in::Process> process_;
};

inline bool tools_present() { return have_tool("minisign") && have_tool("openssl") && have_tool("python3"); }

// A manifest offering `version` for this platform.
inline nlohmann::json manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return nlohmann::json{
      {"version", version},
      {"notes", "Fixes and more"},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms", {{std::string(lumiko::platform::kUpdateTarget), {{"url", url}, {"signature", signature}}}}}};
}

}  // namespace update_test

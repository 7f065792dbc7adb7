#pragma once
// Test aids of the updater: minisign key pairs and signatures made by Debian's
// minisign tool, a certificate made by openssl, and the stand-in update server
// (update_server.py) on 127.0.0.1 with that certificate.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/minisign.hpp"
#include "platform/updater.hpp"

namespace update_test {

namespace fs = std::filesystem;

inline bool have_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

inline int run(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()); }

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
  explicit Server(const fs::path& dir) : folder(dir / "served"), cert(dir / "cert.pem"), key(dir / "cert-key.pem") {
    fs::create_directories(folder);
    EXPECT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
                  "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                  key.string() + "' -out '" + cert.string() + "'"),
              0);
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string script = (fs::path(__FILE__).parent_path() / "update_server.py").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // Debian's own interpreter when present (quick to start), else the first on PATH.
      ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), cert.c_str(), key.c_str(), nullptr);
      ::execlp("python3", "python3", script.c_str(), folder.c_str(), cert.c_str(), key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port = line.empty() ? 0 : std::stoi(line);
  }
  ~Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + "/" + path; }

  fs::path folder, cert, key;
  int port = 0;

 private:
  pid_t pid_ = -1;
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

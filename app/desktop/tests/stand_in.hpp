#pragma once
// Stand-in HTTPS servers for tests: a certificate made by openssl for
// 127.0.0.1, and a Python server script (beside this file) started with it,
// whose first line of output is its port. The server ends with the object.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace stand_in {

namespace fs = std::filesystem;

inline bool have_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

inline int run_quietly(const std::string& command) {
  return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
}

// A self-signed certificate for 127.0.0.1 and its key, in `dir`.
struct Certificate {
  fs::path cert, key;
  bool made = false;
};

inline Certificate make_certificate(const fs::path& dir) {
  Certificate c{dir / "cert.pem", dir / "cert-key.pem"};
  c.made = run_quietly("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                       "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                       c.key.string() + "' -out '" + c.cert.string() + "'") == 0;
  return c;
}

// A server script of this folder, run with `args`; port 0 when it didn't start.
class Process {
 public:
  Process(const std::string& script_name, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string script = (fs::path(LUMIKO_DESKTOP_TESTS_DIR) / script_name).string();
    std::vector<std::string> all{"python3", script};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // Debian's own interpreter when present (quick to start), else the first on PATH.
      ::execv("/usr/bin/python3", argv.data());
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port = line.empty() ? 0 : std::stoi(line);
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::string url(const std::string& path = "") const {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + path;
  }

  int port = 0;

 private:
  pid_t pid_ = -1;
};

}  // namespace stand_in

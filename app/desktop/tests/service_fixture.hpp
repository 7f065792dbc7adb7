#pragma once
// The stand-in for the maker's online services (service_server.py: the GDTF
// Share proxy and the maker's service) on 127.0.0.1, with its own certificate,
// one per test binary run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "stand_in.hpp"

namespace service_test {

namespace fs = std::filesystem;

inline bool tools_present() { return stand_in::have_tool("openssl") && stand_in::have_tool("python3"); }

// The GDTF samples the stand-in serves under /v1/files/.
inline fs::path gdtf_samples() { return fs::path(LUMIKO_SHARED_DATA) / "gdtf-samples"; }

class StandIn {
 public:
  // Starts once; later calls answer the same server, which ends with the test binary.
  static StandIn& get() {
    static const std::unique_ptr<StandIn> one(new StandIn());
    return *one;
  }
  ~StandIn() {
    server_.reset();
    fs::remove_all(dir_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool running() const { return server_ && server_->port > 0; }
  std::string url(const std::string& path = "") const { return server_->url(path); }
  int port() const { return server_->port; }
  // The requests the stand-in received since the last reset() (its test-only route).
  nlohmann::json requests() const {
    auto reply = call("GET", "__requests");
    return reply ? nlohmann::json::parse(std::string(reply->body.begin(), reply->body.end())) : nlohmann::json();
  }
  void reset() const { (void)call("POST", "__reset"); }
  // Changes the answers of a path, as the stand-in's /__force says ({"stall": true}, {"status": 503}, ...).
  void force(const std::string& path, nlohmann::json how) const {
    how["path"] = path;
    (void)call("POST", "__force", how.dump());
  }
  std::string ca() const { return certificate_.cert.string(); }
  const fs::path& dir() const { return dir_; }

 private:
  std::expected<lumiko::platform::HttpReply, lumiko::platform::HttpError> call(const char* method, const char* path,
                                                                                std::string body = {}) const {
    lumiko::platform::HttpOptions options;
    options.ca_file = ca();
    lumiko::platform::HttpRequest request;
    request.method = method;
    request.url = url(path);
    request.body = std::move(body);
    return lumiko::platform::http_request(request, options);
  }

  StandIn() : dir_(fs::temp_directory_path() / ("lumiko-service-stand-in-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    certificate_ = stand_in::make_certificate(dir_);
    if (certificate_.made)
      server_ = std::make_unique<stand_in::Process>(
          "service_server.py", std::vector<std::string>{certificate_.cert.string(), certificate_.key.string(),
                                                        gdtf_samples().string()});
  }

  fs::path dir_;
  stand_in::Certificate certificate_;
  std::unique_ptr<stand_in::Process> server_;
};

// Skips the test when the stand-in can't run here.
#define REQUIRE_STAND_IN()                                                                          \
  if (!service_test::tools_present()) GTEST_SKIP() << "openssl or python3 missing";                \
  ASSERT_TRUE(service_test::StandIn::get().running()) << "the stand-in service did not start"

}  // namespace service_test

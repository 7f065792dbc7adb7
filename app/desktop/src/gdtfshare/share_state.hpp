#pragma once
// The GDTF Share commands' one managed state: where the list cache lives and
// which proxy to ask. Made once by the setup step and only read afterwards.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "gdtfshare/share_client.hpp"
#include "lumiko/core/wall_clock.hpp"
#include "platform/ipc.hpp"

namespace lumiko {

// The home page that gdtf_share_open_site opens.
inline constexpr std::string_view kGdtfShareSite = "https://gdtf-share.com/";

// The limits of the two requests; tests make them small.
struct GdtfShareLimits {
  ShareConnection connection;
  std::chrono::milliseconds list_timeout{120'000};
  std::chrono::milliseconds download_timeout{600'000};
  std::uint64_t list_cap = std::uint64_t(32) << 20;
  std::uint64_t file_cap = std::uint64_t(128) << 20;
};

struct GdtfShareState {
  std::filesystem::path folder;  // "gdtf-share" in the data folder; made by the first save
  std::string base_url;          // the proxy's address
  GdtfShareLimits limits;
  core::WallClock clock = core::system_wall_clock();
  // Opens an address in the default browser (blocking).
  std::function<std::expected<void, std::string>(std::string_view)> open_url;

  std::filesystem::path list_path() const { return folder / "list.json"; }
};

// The command bodies, without the bridge: each answers its reply or its error
// value. Blocking (network and files); the commands run them on the blocking pool.
std::expected<platform::Reply, platform::Reply> gdtf_share_status(const GdtfShareState& state);
std::expected<platform::Reply, platform::Reply> gdtf_share_list(const GdtfShareState& state, bool refresh);
// A download ends at once, its connection closed, when `gone` answers true (nobody waits for it any more).
std::expected<platform::Reply, platform::Reply> gdtf_share_download(const GdtfShareState& state, std::uint64_t rid,
                                                                    std::function<bool()> gone = {});

}  // namespace lumiko

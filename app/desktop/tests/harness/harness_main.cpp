// Hosts the bridge test page with commands of its own, in a real web view
// (--webview) or for a browser through the loopback host (--loopback), and exits
// with the page's verdict: 0 when every check passed. --acl opens the access
// check page in two windows, "main" and "mini", under the program's own policy
// and grants, and exits once both have reported.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "lib/acl.hpp"
#include "lib/config.hpp"

#include "platform/app.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/loopback_host.hpp"

// Runs one page against a small set of test commands and turns the page's report into the
// process's exit code. main picks the mode, builds the host and its settings, and installs the
// command handler, the setup step and a timer before the loop starts in run. Calls from the page
// reach invoke_handler, which answers at once or from another thread; its report command collects
// verdicts in the statics reported and all_ok and posts the exit to the loop. Code 0 means passed,
// 1 failed, 2 no verdict in time, and 3 that the host couldn't start.
extern const lumiko::platform::EmbeddedTable harness_ui_assets;

using lumiko::platform::App;
using lumiko::platform::InvokeCall;
using json = nlohmann::json;

int main(int argc, char** argv) {
  const bool acl = argc > 1 && std::strcmp(argv[1], "--acl") == 0;
  // --acl implies a web view. Any other argument, or none, ends up at the loopback host.
  const bool webview = acl || (argc > 1 && std::strcmp(argv[1], "--webview") == 0);
  // The process number keeps harnesses running side by side out of each other's web data.
  const auto scratch = std::filesystem::temp_directory_path() / ("lumiko-harness-" + std::to_string(::getpid()));
  lumiko::platform::GtkSettings gtk;
  gtk.web_data_dir = (scratch / "data").string();
  gtk.web_cache_dir = (scratch / "cache").string();
  auto host = lumiko::platform::make_gtk_platform(gtk);
  if (!host) {
    std::cerr << "harness: " << host.error() << "\n";
    return 3;
  }
  lumiko::platform::AppSettings settings;
  settings.identifier = "app.lumiko.harness";
  settings.assets = &harness_ui_assets;
  settings.csp = [](std::string_view) { return std::string("default-src 'self'; script-src 'self'"); };
  if (acl) {
    // The closure owns both the configuration and the asset provider, because it is called per
    // page, after this block has ended.
    settings.csp = [config = lumiko::make_config(), assets = lumiko::platform::AssetProvider(harness_ui_assets)](
                       std::string_view page) { return lumiko::page_policy(config, assets.csp_hashes(page)); };
  }
  auto* app = new App(std::move(*host), std::move(settings));
  if (acl) {
    auto catalogue = lumiko::build_permission_catalogue();
    // Must come before the catalogue is moved into the authority below.
    auto capabilities = lumiko::build_window_capabilities(catalogue);
    app->ipc().set_gate(lumiko::make_gate(std::make_shared<const lumiko::AccessAuthority>(
        lumiko::make_access_authority(std::move(catalogue), std::move(capabilities)))));
  }
  static std::set<std::string> reported;
  static bool all_ok = true;
  // Empty outside --acl. An empty set is included in any other, so the first report then ends the
  // run; with --acl both labels must have come in.
  const std::set<std::string> reporters = acl ? std::set<std::string>{"main", "mini"} : std::set<std::string>{};

  // Returns true for a command it knows, even when it rejected the call, and false for an unknown
  // name.
  app->invoke_handler = [reporters](App& a, InvokeCall& call) {
    const std::string& c = call.command;
    if (c == "echo_sync") {
      call.reply.resolve({{"echo", call.payload}});
    } else if (c == "echo_async") {
      // Captures call by copy, since the handler's reference may no longer be valid when the
      // worker runs.
      a.runtime().spawn([call] {
        auto value = call.payload.value("value", json());
        call.reply.resolve({{"echo", value}, {"thread", "worker"}});
      });
    } else if (c == "fail_sync") {
      call.reply.reject("It didn't work.");
    } else if (c == "fail_async") {
      a.runtime().spawn([call] { call.reply.reject({{"kind", "slot-taken"}, {"message", "Slot 3 is taken."}}); });
    } else if (c == "window_label") {
      call.reply.resolve(call.window);
    } else if (c == "emit_event") {
      a.emit_to(call.window, "lumiko://test-event", call.payload.value("payload", json()));
      call.reply.resolve(nullptr);
    } else if (c == "channel_burst") {
      auto channel = a.ipc().channel(call.payload.value("onFrames", json()), call);
      if (!channel) {
        call.reply.reject(channel.error());
        return true;
      }
      const int count = call.payload.value("count", 0);
      // The reply below doesn't wait for this thread, so frames can arrive before or after it. The
      // channel handle is copied into the thread to outlive the handler.
      std::thread([ch = *channel, count] {
        for (int i = 0; i < count; ++i) {
          std::vector<std::uint8_t> bytes(64, 0);
          // Puts the frame number into the first four bytes, lowest first: frame 258 starts 2, 1,
          // 0, 0. The page can check order and gaps by it.
          for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (8 * b));
          if (!ch->send(std::move(bytes))) return;
        }
        ch->close();
      }).detach();
      call.reply.resolve(nullptr);
    } else if (c == "report") {
      // A report without ok counts as failed.
      const bool ok = call.payload.value("ok", false);
      std::cout << "[" << call.window << "] " << call.payload.dump(2) << "\n"
                << (ok ? "bridge checks passed" : "bridge checks FAILED") << std::endl;
      call.reply.resolve(nullptr);
      reported.insert(call.window);
      // One failed report settles the verdict; a later good one can't lift it.
      all_ok = all_ok && ok;
      if (std::includes(reported.begin(), reported.end(), reporters.begin(), reporters.end())) {
        // Posted to the loop, so the exit doesn't run inside the handler that is still answering
        // the report.
        a.loop().post([&a] { a.exit(all_ok ? 0 : 1); });
      }
    } else {
      return false;
    }
    return true;
  };

  static std::unique_ptr<lumiko::platform::LoopbackHost> loopback;
  if (!webview) {
    // Returns nothing when the two environment variables aren't set, as the message below tells
    // the user.
    loopback = lumiko::platform::LoopbackHost::start_from_environment(*app);
    if (!loopback) {
      std::cerr << "harness: set LUMIKO_LOOPBACK_HOST and LUMIKO_LOOPBACK_HOST_FILE\n";
      return 3;
    }
  }
  app->setup = [webview, acl](App& a) -> std::expected<void, std::string> {
    if (acl) {
      // Both windows load the same page, so the label is what sets their grants and their reports
      // apart.
      for (const char* label : {"main", "mini"}) {
        lumiko::platform::WindowRecord record;
        record.label = label;
        record.url = "acl.html";
        record.title = "access check";
        record.width = 640;
        record.height = 480;
        auto w = a.create_window(record);
        if (!w) return std::unexpected(w.error());
      }
    } else if (webview) {
      lumiko::platform::WindowRecord record;
      record.label = "main";
      record.url = "index.html";
      record.title = "bridge check";
      auto w = a.create_window(record);
      if (!w) return std::unexpected(w.error());
    }
    return {};
  };
  // A hang guard only: the page's checks take a second or two, and each of its waits gives up after two minutes.
  app->loop().every(std::chrono::seconds(300), [app] {
    std::cerr << "harness: no verdict from the page in time\n";
    app->exit(2);
  });
  app->on_run_event = nullptr;
  // The scratch folder goes only on Exit, when the web view is done with it. The error_code form
  // keeps a failed deletion from throwing.
  app->run([scratch](App&, lumiko::platform::RunEventKind kind) {
    if (kind == lumiko::platform::RunEventKind::Exit) {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    }
  });
}

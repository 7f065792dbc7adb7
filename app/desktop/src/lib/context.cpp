/*
 * Gathers the application context in one place: configuration, embedded UI table, default icon,
 * package facts and access authority. The authority comes last because it takes over the
 * permission catalogue and the window capabilities derived from it. That work can run on a joined
 * thread of its own, which hands back either the finished context or a fault text through a slot
 * on the caller's stack.
 */
#include "lib/context.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

namespace lumiko {

PackageInfo make_package_info(std::string_view version_text) {
  auto version = parse_semver(version_text);
  if (!version) throw std::logic_error("package version “" + std::string(version_text) + "”: " + version.error());
  return PackageInfo{"lumiko", std::move(*version), "", "lumiko \u2014 3D visualizer for SoundSwitch light shows",
                     "lumiko-app"};
}

AppContext generate_context(const platform::EmbeddedTable& assets) {
  AppContext ctx;
  ctx.config = make_config();
  ctx.assets = &assets;
  ctx.default_window_icon = platform::make_default_window_icon();
  ctx.package = make_package_info();
  PermissionCatalogue catalogue = build_permission_catalogue();
  // Reads the catalogue while it is still whole; the next statement moves both into the authority.
  WindowCapabilities capabilities = build_window_capabilities(catalogue);
  ctx.authority =
      std::make_shared<const AccessAuthority>(make_access_authority(std::move(catalogue), std::move(capabilities)));
  return ctx;
}

AppContext context_thread_entry(const platform::EmbeddedTable& assets) { return generate_context(assets); }

namespace {

// Needs no lock: the caller reads the result and the fault only after the join.
struct Slot {
  const std::function<AppContext()>* make = nullptr;
  std::optional<AppContext> result;
  std::string fault;
};

void* context_thread(void* arg) {
  auto* slot = static_cast<Slot*>(arg);
  // An exception leaving a thread's start function would terminate the process before the fault
  // could be reported.
  try {
    slot->result = (*slot->make)();
  } catch (const std::exception& e) {
    slot->fault = e.what();
  } catch (...) {
    slot->fault = "unknown fault";
  }
  return nullptr;
}

}  // namespace

AppContext build_context_on_thread(const std::function<AppContext()>& make) {
  Slot slot;
  slot.make = &make;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &context_thread, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
  // Linux allows 15 characters for a thread name; this one has 14.
  pthread_setname_np(thread, "lumiko context");
  pthread_join(thread, nullptr);
  if (!slot.result) {
    std::fprintf(stderr, "lumiko: creating the generated configuration failed: %s\n", slot.fault.c_str());
    std::fflush(stderr);
    ::_exit(101);
  }
  return std::move(*slot.result);
}

}  // namespace lumiko

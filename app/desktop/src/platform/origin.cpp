/*
 * Routes each request by its path: "/__ipc/" goes to the bridge, anything else is looked up among
 * the assets and answered with GET or HEAD only. Replies made here go out through done before
 * handle returns, while a request the bridge accepts is left for it to answer.
 */
#include "platform/origin.hpp"

namespace lumiko::platform {

// assets and ipc are kept as references, so both must outlive this object.
OriginServer::OriginServer(const AssetProvider& assets, IpcServer& ipc,
                           std::function<std::string(std::string_view)> csp_for_page)
    : assets_(assets), ipc_(ipc), csp_for_page_(std::move(csp_for_page)) {}

void OriginServer::handle(Request request, const Peer& peer, Completion done) {
  if (request.path.starts_with("/__ipc/")) {
    if (!ipc_.handle(std::move(request), peer, done)) done(text_response(404, "not found"));
    return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    done(text_response(405, "method not allowed"));
    return;
  }
  const std::string path = request.path == "/" ? "/index.html" : request.path;
  auto bytes = assets_.get(path);
  if (!bytes) {
    done(text_response(404, "not found"));
    return;
  }
  Response r;
  r.status = 200;
  r.content_type = std::string(mime_type(path));
  // HEAD gets the same status and headers as GET, with an empty body.
  if (request.method == "GET") r.body = std::move(*bytes);
  if (path.ends_with(".html") && csp_for_page_) r.headers.emplace_back("Content-Security-Policy", csp_for_page_(path));
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  done(std::move(r));
}

}  // namespace lumiko::platform

#pragma once
// A request's headers as libsoup hands them over (the web view's scheme
// requests and the loopback test host alike), with the names lower-cased as
// Request keeps them; a repeated header keeps its last value.
#include <glib.h>
#include <libsoup/soup.h>

#include <map>
#include <string>

namespace lumiko::platform {

inline void read_headers(SoupMessageHeaders* in, std::map<std::string, std::string>& out) {
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, in);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
    out[key] = value;
  }
}

}  // namespace lumiko::platform

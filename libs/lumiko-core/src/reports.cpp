/*
 * Builds Sentry events for UI errors and problem reports, masks home folders and IPv4 addresses in
 * their texts, and posts them as envelopes. An event goes through enrich_event, scrub_event and
 * serialize_envelope before post_envelope sends the bytes. send_envelope does this on the calling
 * thread and returns the outcome, while CrashClient::capture queues the bytes for one sender
 * thread. Client and sender share an Inner, whose mutex guards the queue and the flags that flush
 * and close wait on. Once close has begun, capture refuses new events.
 */
#include "lumiko/core/reports.hpp"

#include <sodium.h>

#include <sys/utsname.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <cstdio>
#include <mutex>
#include <thread>

#include "lumiko/core/http_post.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {
namespace {

using nlohmann::json;

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the last character of `out` (UTF-8) is a letter or digit, or a colon.
bool ends_in_name_char(const std::string& out) {
  if (out.empty()) return false;
  if (out.back() == ':') return true;
  // U8_PREV steps back over a whole sequence, so a final "é" is judged as a letter and not by its
  // last byte.
  int32_t i = static_cast<int32_t>(out.size());
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(out.data()), 0, i, c);
  if (c < 0) return false;
  return u_isalnum(c) != 0;
}

// Replaces a home folder, user name included, with "~": "/home/me/shows" becomes "~/shows". Both
// kinds of slash count, and "users", "home" and "root" match in any ASCII case. Text outside such
// a span is copied unchanged.
std::string mask_home_folders(std::string_view text) {
  // Lowering only ASCII letters keeps the length, so an offset into `lower` is valid in `text`
  // too.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_separator(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    // A run of separators is taken as one, so doubled backslashes in escaped paths match as well.
    std::size_t run_end = i;
    while (run_end < n && is_separator(text[run_end])) ++run_end;
    const std::string_view run = text.substr(i, run_end - i);
    const std::string_view rest = std::string_view(lower).substr(run_end);
    std::optional<std::size_t> span_end;
    for (std::string_view word : {std::string_view("users"), std::string_view("home")}) {
      if (!rest.starts_with(word)) continue;
      std::size_t p = run_end + word.size();
      std::size_t seps = p;
      while (seps < n && is_separator(text[seps])) ++seps;
      // In "/homework/x" no separator follows "home", and in "/home/" no name does; both stay as
      // they are.
      if (seps == p || seps >= n) continue;  // no separator, or nothing after them
      std::size_t name_end = seps;
      while (name_end < n && !is_separator(text[name_end])) ++name_end;
      span_end = name_end;
      break;
    }
    if (!span_end && rest.starts_with("root")) {
      const std::size_t p = run_end + 4;
      // "root" has no user name after it and must end right there: "/root/x" becomes "~/x", while
      // "/rootfs" is kept.
      if (p == n || is_separator(text[p])) span_end = p;
    }
    if (span_end) {
      // After a name or a drive colon the separators stay, so "/mnt/home/me/x" becomes "/mnt/~/x"
      // and not "/mnt~/x". At the start or after a blank they go with the rest of the span.
      if (ends_in_name_char(out)) out.append(run);
      out.push_back('~');
      i = *span_end;
    } else {
      out.append(run);
      i = run_end;
    }
  }
  return out;
}

// Reads an IPv4 address at `start`; answers its end, or nothing.
std::optional<std::size_t> read_ipv4(std::string_view t, std::size_t start) {
  std::size_t i = start;
  // Four parts of one to three digits, each at most 255, with a dot before all but the first.
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= t.size() || t[i] != '.') return std::nullopt;
      ++i;
    }
    std::size_t digits = 0;
    int value = 0;
    while (i < t.size() && is_ascii_digit(t[i])) {
      if (++digits > 3) return std::nullopt;
      value = value * 10 + (t[i] - '0');
      ++i;
    }
    if (digits == 0 || value > 255) return std::nullopt;
  }
  if (i == t.size()) return i;
  const char c = t[i];
  // A dot after the fourth part may end a sentence, as in "10.0.0.1.", and is left out of the
  // match. With a digit behind it, as in "1.2.3.4.5", this is some longer number and nothing
  // matches.
  if (c == '.') {
    if (i + 1 == t.size() || !is_ascii_digit(t[i + 1])) return i;
    return std::nullopt;
  }
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '_') return std::nullopt;
  return i;
}

std::string mask_ipv4(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (is_ascii_digit(c)) {
      const bool start_ok =
          i == 0 || !(is_ascii_alpha(t[i - 1]) || is_ascii_digit(t[i - 1]) || t[i - 1] == '.' || t[i - 1] == '_');
      if (start_ok) {
        if (auto end = read_ipv4(t, i)) {
          out += "<ip>";
          i = *end;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Leaves the object alone when the member is missing or is no string, so callers need not check
// the shape of the event first.
void scrub_member(json& object, const char* key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) *it = scrub_text(it->get_ref<const std::string&>());
}

// Masks the file paths of a holder's stack frames. Each level is tested before it is entered,
// because an event may come with any shape.
void scrub_frames(json& holder) {
  if (!holder.is_object()) return;
  auto st = holder.find("stacktrace");
  if (st == holder.end() || !st->is_object()) return;
  auto frames = st->find("frames");
  if (frames == st->end() || !frames->is_array()) return;
  for (auto& f : *frames) {
    scrub_member(f, "filename");
    scrub_member(f, "abs_path");
  }
}

// The list of an event member that is either {values: [...]} or a plain list.
json* values_of(json& event, const char* key) {
  auto it = event.find(key);
  if (it == event.end()) return nullptr;
  if (it->is_array()) return &*it;
  if (it->is_object()) {
    auto v = it->find("values");
    if (v != it->end() && v->is_array()) return &*v;
  }
  return nullptr;
}

std::string trim_ascii(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Takes digits with at most one "+" before them: "+42" gives 42, while an empty text, "-1" or a
// value beyond 64 bits gives nothing.
std::optional<std::uint64_t> read_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!is_ascii_digit(c)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Needs 32 characters and groups them 8-4-4-4-12. substr throws on a shorter id, so
// serialize_envelope makes sure of the length beforehand.
std::string hyphenated(std::string_view id) {
  std::string out(id.substr(0, 8));
  out += '-';
  out += id.substr(8, 4);
  out += '-';
  out += id.substr(12, 4);
  out += '-';
  out += id.substr(16, 4);
  out += '-';
  out += id.substr(20, 12);
  return out;
}

// Demands 32 lowercase hex digits, the form new_event_id makes; capitals or hyphens do not pass.
bool is_event_id(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return is_ascii_digit(c) || (c >= 'a' && c <= 'f');
         });
}


// Posts envelope bytes; true when the request completed without an error.
bool post_envelope(const Dsn& dsn, const std::string& body, const SendOptions& options,
                   const std::atomic<bool>* abort = nullptr) {
  PostOptions post;
  post.headers = {"X-Sentry-Auth: " + auth_header(dsn, now_seconds()),
                  "Content-Type: application/x-sentry-envelope"};
  post.timeout = options.timeout;
  // Null for send_envelope. The sender thread passes the flag that close sets, so a request under
  // way can be given up.
  post.abort = abort;
  return http_post(envelope_url(dsn), body, post).has_value();
}

}  // namespace

// ---- Scrubbing -------------------------------------------------------------

std::string scrub_text(std::string_view text) { return mask_ipv4(mask_home_folders(text)); }

// Changes the event in place and reaches just the members named here. Tags, contexts and `user`
// stay as they are, so the address someone gives for an answer survives. A new member with free
// text has to be added here to be masked.
void scrub_event(json& event) {
  if (!event.is_object()) return;
  event.erase("server_name");
  scrub_member(event, "message");
  if (json* exceptions = values_of(event, "exception")) {
    for (auto& e : *exceptions) {
      scrub_member(e, "value");
      scrub_frames(e);
    }
  }
  if (json* threads = values_of(event, "threads")) {
    for (auto& t : *threads) scrub_frames(t);
  }
  if (auto it = event.find("logentry"); it != event.end()) scrub_member(*it, "message");
  scrub_member(event, "transaction");
  if (json* crumbs = values_of(event, "breadcrumbs")) {
    for (auto& b : *crumbs) scrub_member(b, "message");
  }
  if (auto it = event.find("extra"); it != event.end() && it->is_object()) {
    for (auto& [key, value] : it->items())
      if (value.is_string()) value = scrub_text(value.get_ref<const std::string&>());
  }
}

// ---- Addresses -------------------------------------------------------------

std::expected<Dsn, std::string> parse_dsn(std::string_view text) {
  // Cuts the text from the left: scheme, keys up to "@", host and port up to the first "/", then
  // path and project id. The first part that does not fit ends with a message naming it.
  Dsn d;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::unexpected(std::string("missing scheme"));
  d.scheme = std::string(text.substr(0, scheme_end));
  if (d.scheme != "http" && d.scheme != "https") return std::unexpected("unsupported scheme " + d.scheme);
  std::string_view rest = text.substr(scheme_end + 3);
  const auto at = rest.find('@');
  if (at == std::string_view::npos) return std::unexpected(std::string("missing public key"));
  std::string_view auth = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  // The part after the colon is optional; without it `secret_key` stays unset and auth_header
  // leaves it out.
  if (const auto colon = auth.find(':'); colon != std::string_view::npos) {
    d.public_key = std::string(auth.substr(0, colon));
    d.secret_key = std::string(auth.substr(colon + 1));
  } else {
    d.public_key = std::string(auth);
  }
  if (d.public_key.empty()) return std::unexpected(std::string("missing public key"));
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::unexpected(std::string("missing project id"));
  std::string_view hostport = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);  // begins with "/"
  const auto colon = hostport.rfind(':');
  // In a bracketed IPv6 host the inner colons belong to the address, so the last colon marks a
  // port only when it comes after the "]".
  if (colon != std::string_view::npos && (hostport.find(']') == std::string_view::npos || hostport.find(']') < colon)) {
    const auto port = read_unsigned(hostport.substr(colon + 1));
    if (!port || *port == 0 || *port > 65535) return std::unexpected(std::string("invalid port"));
    d.port = static_cast<std::uint16_t>(*port);
    hostport = hostport.substr(0, colon);
  }
  if (hostport.empty()) return std::unexpected(std::string("empty host"));
  d.host = std::string(hostport);
  // The last piece is the project id and the rest stays as a prefix: "/a/b/7" gives the path
  // "/a/b/" and the id "7". The prefix thus begins and ends with "/", which envelope_url relies
  // on.
  const auto last = path.rfind('/');
  d.project_id = std::string(path.substr(last + 1));
  d.path = std::string(path.substr(0, last + 1));
  // The "+" is refused on its own because read_unsigned would accept it.
  if (d.project_id.empty() || !read_unsigned(d.project_id) || d.project_id.starts_with('+'))
    return std::unexpected(std::string("invalid project id"));
  return d;
}

std::string envelope_url(const Dsn& dsn) {
  std::string url = dsn.scheme + "://" + dsn.host;
  if (dsn.port) url += ":" + std::to_string(*dsn.port);
  return url + dsn.path + "api/" + dsn.project_id + "/envelope/";
}

std::string auth_header(const Dsn& dsn, double timestamp_seconds) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.6f", timestamp_seconds);
  std::string h = "Sentry sentry_key=" + dsn.public_key + ", sentry_version=7, sentry_timestamp=" + stamp +
                  ", sentry_client=lumiko";
  if (dsn.secret_key) h += ", sentry_secret=" + *dsn.secret_key;
  return h;
}

// ---- Events ----------------------------------------------------------------

std::string new_event_id() {
  uuid_t id;
  uuid_generate_random(id);
  std::string out;
  out.reserve(32);
  static constexpr char kHex[] = "0123456789abcdef";
  // High half first: the byte 0xAF becomes "af", so 16 random bytes give 32 lowercase digits.
  for (unsigned char b : id) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The platform "other" is provisional: enrich_event turns it into "native", while ui_error_event
// sets "javascript", which stays.
json new_event(std::string_view level) {
  json e = json::object();
  e["event_id"] = new_event_id();
  e["timestamp"] = now_seconds();
  e["level"] = std::string(level);
  e["platform"] = "other";
  return e;
}

const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

// Reads up to three leading numbers of the kernel release and fills a missing third with 0:
// "6.8.0-45-generic" gives "6.8.0" and "6.8-rc1" gives "6.8.0" as well. Fewer than two numbers
// give "Unknown".
std::string os_version_text() {
  utsname u{};
  if (::uname(&u) != 0) return "Unknown";
  std::string_view r = u.release;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (parts.size() < 3) {
    std::size_t j = i;
    while (j < r.size() && is_ascii_digit(r[j])) ++j;
    if (j == i) break;
    parts.emplace_back(r.substr(i, j - i));
    if (j >= r.size() || r[j] != '.') break;
    i = j + 1;
  }
  if (parts.size() < 2) return "Unknown";
  while (parts.size() < 3) parts.emplace_back("0");
  return parts[0] + "." + parts[1] + "." + parts[2];
}

// Fills gaps only: a context the event already has is kept. If uname fails, fixed or build-time
// values stand in and the kernel version is left out.
void enrich_event(json& event) {
  if (!event.is_object()) return;
  // operator[] creates a null member when there is none; the next line turns that, or any other
  // kind of value, into an object.
  json& contexts = event["contexts"];
  if (!contexts.is_object()) contexts = json::object();
  utsname u{};
  const bool have_uname = ::uname(&u) == 0;
  if (!contexts.contains("os")) {
    json os = {{"type", "os"}, {"name", have_uname ? u.sysname : "Linux"}};
    if (const auto v = os_version_text(); v != "Unknown") os["version"] = v;
    if (have_uname) os["kernel_version"] = u.release;
    contexts["os"] = std::move(os);
  }
  if (!contexts.contains("runtime")) {
    contexts["runtime"] = {{"type", "runtime"}, {"name", "g++"}, {"version", __VERSION__}};
  }
  if (!contexts.contains("device")) {
    contexts["device"] = {{"type", "device"}, {"arch", have_uname ? u.machine : build_arch()}};
  }
  auto p = event.find("platform");
  if (p == event.end() || *p == "other") event["platform"] = "native";
}

std::optional<json> parse_stack_frame(std::string_view line) {
  const std::string t = trim_ascii(line);
  std::string_view tv = t;
  std::optional<std::string> name;
  std::string_view location;
  if (tv.starts_with("at ")) {
    std::string_view r = tv.substr(3);
    if (r.ends_with(')')) {
      std::string_view inner = r.substr(0, r.size() - 1);
      const auto open = inner.find(" (");
      if (open != std::string_view::npos) {
        name = std::string(inner.substr(0, open));
        location = inner.substr(open + 2);
      } else {
        location = r;
      }
    } else {
      location = r;
    }
  } else if (const auto at = tv.find('@'); at != std::string_view::npos) {
    name = std::string(tv.substr(0, at));
    location = tv.substr(at + 1);
  } else {
    location = tv;
  }
  // An empty name, as in "@app.js:1:2", is dropped so that the frame carries no function member.
  if (name && name->empty()) name.reset();
  // The two numbers are found from the right, so colons within the path, such as those of a scheme
  // or port, stay in it.
  const auto c2 = location.rfind(':');
  if (c2 == std::string_view::npos || c2 == 0) return std::nullopt;
  const auto c1 = location.rfind(':', c2 - 1);
  if (c1 == std::string_view::npos || c1 == 0) return std::nullopt;
  const auto lineno = read_unsigned(location.substr(c1 + 1, c2 - c1 - 1));
  const auto colno = read_unsigned(location.substr(c2 + 1));
  if (!lineno || !colno) return std::nullopt;
  json f = json::object();
  if (name) f["function"] = *name;
  f["abs_path"] = std::string(location.substr(0, c1));
  f["lineno"] = *lineno;
  f["colno"] = *colno;
  f["in_app"] = true;
  return f;
}

// Keeps at most `limit` characters without splitting one: with limit 2, "aéb" gives "aé", which is
// 3 bytes.
std::string cut_scalars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size() && count < limit) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the sequence. A stray byte counts as one character, and
    // the min below stops a sequence cut short from running past the end.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    i = std::min(text.size(), i + len);
    ++count;
  }
  return std::string(text.substr(0, i));
}

json ui_error_event(std::string_view message, std::string_view stack, std::string_view component_stack) {
  json frames = json::array();
  std::size_t start = 0;
  // The limit counts parsed frames, not lines, so message lines do not use it up. Reading from the
  // top keeps the innermost calls of a very deep stack.
  while (start <= stack.size() && frames.size() < 100) {
    auto end = stack.find('\n', start);
    std::string_view line = stack.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto f = parse_stack_frame(line)) frames.push_back(std::move(*f));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // JavaScript lists the newest call first, Sentry expects the oldest first.
  std::reverse(frames.begin(), frames.end());
  json exception = {{"type", "Error"}, {"value", scrub_text(message)}};
  if (!frames.empty()) exception["stacktrace"] = {{"frames", std::move(frames)}};
  json e = new_event("error");
  e["platform"] = "javascript";
  e["message"] = scrub_text(message);
  e["exception"] = {{"values", json::array({std::move(exception)})}};
  e["tags"] = {{"kind", "ui_error"}};
  e["extra"] = {{"stack", scrub_text(stack)}};
  // A component stack of blanks alone is left out.
  if (!trim_ascii(component_stack).empty()) e["extra"]["componentStack"] = scrub_text(component_stack);
  return e;
}

// Gives plain lines meant to be read by people. Without a node the poll count shows 0 and no
// universes are listed, whatever the other fields hold. Error texts are masked here already.
std::string diagnostics_text(const Diagnostics& d) {
  std::string out = std::string("lumiko ") + kReportRelease;
  out += "\nSystem: linux " + d.os_version + " (" + build_arch() + ")";
  out += std::string("\nListening: ") + (d.shared_port ? "shared port" : "own address");
  out += std::string("\nArt-Net node: ") + (d.node_present && d.node_running ? "running" : "not running") + ", " +
         std::to_string(d.node_present ? d.polls : 0) + " polls";
  if (!d.node_present || d.universes.empty()) {
    out += "\nUniverses receiving DMX: none";
  } else {
    out += "\nUniverses receiving DMX: ";
    for (std::size_t i = 0; i < d.universes.size(); ++i) {
      if (i) out += ", ";
      out += std::to_string(d.universes[i].port_address) + " (" + std::to_string(d.universes[i].fps) + " fps)";
    }
  }
  for (const auto& e : d.errors) out += "\nError: " + scrub_text(e);
  return out;
}

// The description is stored as written; masking follows in scrub_event on the way out. An address
// of blanks alone adds no `user` member.
json problem_report_event(std::string_view description, std::optional<std::string_view> email,
                          std::string_view diagnostics) {
  json e = new_event("info");
  e["message"] = std::string(description);
  e["release"] = kReportRelease;
  e["tags"] = {{"kind", "user_report"}};
  e["extra"] = {{"diagnostics", std::string(diagnostics)}};
  if (email) {
    std::string trimmed = trim_white_space(*email);
    if (!trimmed.empty()) e["user"] = {{"email", std::move(trimmed)}};
  }
  return e;
}

// ---- Envelopes -------------------------------------------------------------

std::expected<std::string, std::string> serialize_envelope(const json& event) {
  // Three lines: the envelope header, the item header and the event. dump throws on ill-formed
  // UTF-8 and operator[] on an event that is no object; both come back as an error text.
  try {
    // Works on a copy, so an id added here does not show in the caller's event.
    json ev = event;
    if (!is_event_id(ev["event_id"])) ev["event_id"] = new_event_id();
    // Dumped once and reused, because the item header must state the exact byte count of this
    // text, without the newline after it.
    const std::string body = ev.dump();
    json header = {{"event_id", hyphenated(ev["event_id"].get<std::string>())}};
    // The item header lists type before length, as the format's examples do.
    const std::string item_text = "{\"type\":\"event\",\"length\":" + std::to_string(body.size()) + "}";
    return header.dump() + "\n" + item_text + "\n" + body + "\n";
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Blocks until the request ends or times out. The address is checked before any work on the
// envelope, and a failed post gives one fixed message without its cause.
std::expected<void, std::string> send_envelope(std::string_view address, json event, const SendOptions& options) {
  enrich_event(event);
  auto dsn = parse_dsn(address);
  if (!dsn) return std::unexpected("invalid Sentry address: " + dsn.error());
  scrub_event(event);
  auto bytes = serialize_envelope(event);
  if (!bytes) return std::unexpected(bytes.error());
  if (!post_envelope(*dsn, *bytes, options)) return std::unexpected(std::string(kReportSendFailed));
  return {};
}

// ---- The background client -------------------------------------------------

std::string environment_from_process() {
  // The default applies only when the variable is unset; one that is set is used as it stands.
  const char* env = std::getenv("SENTRY_ENVIRONMENT");
  return env ? std::string(env) : std::string("production");
}

// State owned jointly by the client and its thread, so it outlives the client when the thread is
// left running. `dsn` and `options` are filled before the thread starts and only read by it.
struct CrashClient::Inner {
  Dsn dsn;
  ClientOptions options;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;  // envelope bytes
  // True while a report has left the queue but its request is not over; an empty queue alone does
  // not mean that all is sent.
  bool in_flight = false;
  bool stop = false;
  bool finished = false;
  // Atomic because the request watches it while the mutex is not held.
  std::atomic<bool> abort{false};
  // Set once, at the start of close. It turns new reports away while `stop` still lets the sender
  // work through the queue.
  std::atomic<bool> closed{false};

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // The predicate is tested before sleeping, so a report queued before the thread got here is
      // not missed. `stop` is looked at first on waking, so it wins over waiting reports.
      changed.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) break;
      std::string body = std::move(queue.front());
      queue.pop_front();
      // Set under the same hold of the lock as the pop, so flush cannot see an empty queue while
      // this report is still unsent.
      in_flight = true;
      // Posting without the lock lets capture go on during a slow request. The outcome is ignored:
      // a report that fails is not queued again.
      lock.unlock();
      (void)post_envelope(dsn, body, options.send, &abort);
      lock.lock();
      in_flight = false;
      changed.notify_all();
    }
    finished = true;
    changed.notify_all();
  }
};

// True the first time a pair of texts is seen. Once kUiErrorsRemembered pairs are held, new ones
// get false as well, which bounds both the memory and the number of reports. Hashing is done
// before the lock is taken.
bool UiErrorsSeen::first_time(std::string_view message, std::string_view stack) {
  // A digest of both, kept instead of the texts themselves.
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, 16);
  // The length marks where the message ends. Without it "ab" with "c" and "a" with "bc" would hash
  // alike; with it they are "2:abc" and "1:abc".
  const std::string length = std::to_string(message.size()) + ":";
  crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(length.data()), length.size());
  crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(stack.data()), stack.size());
  std::string digest(16, '\0');
  crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  std::lock_guard lock(mutex_);
  if (seen_.contains(digest) || seen_.size() >= kUiErrorsRemembered) return false;
  seen_.insert(std::move(digest));
  return true;
}

CrashClient::CrashClient(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

// A bad address fails here, before any thread is started.
std::expected<std::shared_ptr<CrashClient>, std::string> CrashClient::create(std::string_view address,
                                                                             ClientOptions options) {
  auto dsn = parse_dsn(address);
  if (!dsn) return std::unexpected("invalid Sentry address: " + dsn.error());
  auto inner = std::make_shared<Inner>();
  inner->dsn = std::move(*dsn);
  inner->options = std::move(options);
  std::shared_ptr<CrashClient> client(new CrashClient(inner));
  // The lambda holds its own shared pointer to the state and none to the client, so the thread
  // does not keep the client alive.
  client->sender_ = std::thread([inner] { inner->run(); });
  return client;
}

// Closes without waiting for queued reports, which are dropped if no earlier close sent them.
// Nothing more is to be done when close has already joined the thread.
CrashClient::~CrashClient() {
  close(std::chrono::milliseconds(0));
  if (!sender_.joinable()) return;
  // A sender between requests ends at once and is joined, so no thread of the
  // client outlives it; one stalled in a request is left to end on its own.
  std::unique_lock lock(inner_->mutex);
  inner_->changed.wait_for(lock, std::chrono::seconds(1), [&] { return inner_->finished || inner_->in_flight; });
  const bool done = inner_->finished;
  lock.unlock();
  if (done) {
    sender_.join();
  } else {
    // Destroying a std::thread that is still joinable ends the program, so it must be detached
    // when it cannot be joined now.
    sender_.detach();
  }
}

bool CrashClient::can_send() const { return !inner_->closed.load(); }

// True means queued, not delivered. Release and environment are filled in only where the event
// lacks them. The costly steps run before the lock is taken, so callers hold up the sender only
// for the push.
bool CrashClient::capture(json event) {
  if (inner_->closed.load()) return false;
  if (!event.contains("release")) event["release"] = inner_->options.release;
  if (!event.contains("environment")) event["environment"] = inner_->options.environment;
  enrich_event(event);
  scrub_event(event);
  auto bytes = serialize_envelope(event);
  if (!bytes) return false;
  std::lock_guard lock(inner_->mutex);
  // Looked at again under the lock, because close may have run since the first test and nothing
  // would send the report.
  if (inner_->stop) return false;
  // A service that does not answer never makes the queue grow without end:
  // the oldest waiting report gives way to the newest (a fault's report comes last).
  if (inner_->queue.size() >= kReportQueueLimit) inner_->queue.pop_front();
  inner_->queue.push_back(std::move(*bytes));
  // flush and close wait on the same condition variable, so waking just one waiter could miss the
  // sender.
  inner_->changed.notify_all();
  return true;
}

// True once nothing is queued or in flight, or the sender has ended; false when time runs out
// first. Reports whose request failed count as dealt with.
bool CrashClient::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(inner_->mutex);
  return inner_->changed.wait_for(lock, timeout, [&] {
    return inner_->finished || (inner_->queue.empty() && !inner_->in_flight);
  });
}

// With 2000 ms the flush gets 1800 and the sender 200 to stop; with 100 ms the flush gets none and
// the sender all 100.
void CrashClient::close(std::chrono::milliseconds timeout) {
  // The exchange lets only the first caller go on; a later one returns at once, even while the
  // first is still waiting.
  if (inner_->closed.exchange(true)) return;
  // The whole close stays within `timeout`: the flush, then a short wait for
  // the sender to notice the stop.
  const auto settle = std::min(timeout, std::chrono::milliseconds(200));
  (void)flush(timeout - settle);
  std::unique_lock lock(inner_->mutex);
  // Set together with the clearing under one lock, so capture cannot add a report that would be
  // left behind.
  inner_->stop = true;
  inner_->queue.clear();
  inner_->abort = true;
  inner_->changed.notify_all();
  // A request in flight is aborted; the sender is not waited for beyond the
  // limit, so a stalled request never holds the caller (the thread owns its
  // share of the state and ends on its own).
  inner_->changed.wait_for(lock, settle, [&] { return inner_->finished; });
  const bool done = inner_->finished;
  lock.unlock();
  // If the sender has not finished, the thread stays joinable and the destructor deals with it.
  if (done && sender_.joinable()) sender_.join();
}

namespace {
// A static inside the function is made on first use, so the slot is ready even when called during
// start-up. A loaded copy keeps its client alive while another thread replaces it.
std::atomic<std::shared_ptr<CrashClient>>& current_slot() {
  static std::atomic<std::shared_ptr<CrashClient>> slot;
  return slot;
}
}  // namespace

std::shared_ptr<CrashClient> current_crash_client() { return current_slot().load(); }
// Drops the slot's share of the former client. If that was the last one, its destructor runs here,
// on the calling thread.
void set_current_crash_client(std::shared_ptr<CrashClient> client) { current_slot().store(std::move(client)); }

}  // namespace lumiko::core

#include "platform/wine.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "lumiko/core/text_file.hpp"

namespace lumiko::platform {
namespace {

namespace fs = std::filesystem;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool equal_ignoring_ascii_case(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] > 127 || ascii_lower(static_cast<char>(a[i])) != ascii_lower(b[i])) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a string as Wine writes it into its registry files, from `at` up to
// the unescaped `end` character: \\, \", \xHHHH (UTF-16 units), octal and C
// escapes; other bytes are UTF-8. Moves `at` past `end`; none when it is missing.
std::optional<std::u16string> parse_wine_string(std::string_view line, std::size_t& at, char end) {
  std::u16string out;
  std::string raw;  // non-ASCII bytes waiting to be decoded as UTF-8
  auto flush_raw = [&] {
    if (raw.empty()) return;
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size())));
    out.append(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length()));
    raw.clear();
  };
  while (at < line.size()) {
    const char c = line[at++];
    if (static_cast<unsigned char>(c) >= 0x80) {
      raw += c;
      continue;
    }
    flush_raw();
    if (c == end) return out;
    if (c != '\\' || at >= line.size()) {
      out += static_cast<char16_t>(c);
      continue;
    }
    const char e = line[at++];
    if (e == 'x') {
      unsigned value = 0;
      int digits = 0;
      while (digits < 4 && at < line.size() && hex_digit(line[at]) >= 0)
        value = value * 16 + static_cast<unsigned>(hex_digit(line[at++])), ++digits;
      out += static_cast<char16_t>(digits ? value : 'x');
    } else if (e >= '0' && e <= '7') {
      unsigned value = static_cast<unsigned>(e - '0');
      for (int digits = 1; digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7'; ++digits)
        value = value * 8 + static_cast<unsigned>(line[at++] - '0');
      out += static_cast<char16_t>(value);
    } else {
      static constexpr std::string_view from = "abtnvfre";
      static constexpr char16_t to[] = {7, 8, 9, 10, 11, 12, 13, 27};
      const auto i = from.find(e);
      out += i == std::string_view::npos ? static_cast<char16_t>(e) : to[i];
    }
  }
  return std::nullopt;
}

// Hex bytes "00,01,ab" as Wine writes binary data.
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    if (i + 1 >= text.size() || hex_digit(text[i]) < 0 || hex_digit(text[i + 1]) < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1])));
    i += 2;
    skip_blanks();
    if (i < text.size() && text[i] == ',') ++i;
    skip_blanks();
  }
  return out;
}

// Text of UTF-16 units without trailing zero units; none when not well formed.
std::optional<std::string> utf16_text(std::u16string units) {
  while (!units.empty() && units.back() == 0) units.pop_back();
  if (units.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
              &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, reinterpret_cast<const UChar*>(units.data()),
              static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

RegistryValue parse_value(std::string_view data) {
  RegistryValue value;
  std::size_t at = 0;
  if (data.starts_with('"') || data.starts_with("str(")) {
    if (data.starts_with("str(")) {
      const auto close = data.find("):\"");
      if (close == std::string_view::npos) return value;
      const std::string_view type = data.substr(4, close - 4);
      value.type = type == "1" ? RegistryType::String : type == "2" ? RegistryType::ExpandString : RegistryType::Other;
      at = close + 3;
    } else {
      value.type = RegistryType::String;
      at = 1;
    }
    if (value.type == RegistryType::Other) return value;
    if (auto units = parse_wine_string(data, at, '"')) value.text = utf16_text(std::move(*units));
    return value;
  }
  if (data.starts_with("hex(")) {
    const auto close = data.find("):");
    if (close == std::string_view::npos) return value;
    const std::string_view type = data.substr(4, close - 4);
    value.type = type == "1" ? RegistryType::String : type == "2" ? RegistryType::ExpandString : RegistryType::Other;
    if (value.type == RegistryType::Other) return value;
    const auto bytes = parse_hex_bytes(data.substr(close + 2));
    if (!bytes || bytes->size() % 2 != 0) return value;
    std::u16string units;
    for (std::size_t i = 0; i < bytes->size(); i += 2)
      units += static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
    value.text = utf16_text(std::move(units));
    return value;
  }
  return value;  // dword:, hex:, and anything else
}

// Looks for one value of one key, line by line, without keeping the file:
// a line ending in a backslash goes on in the next one (long hex data).
// Once the key's section has ended nothing more is looked at.
class RegistryScan {
 public:
  RegistryScan(std::string_view key, std::string_view name) : key_(key), name_(name) {}

  // Feeds one physical line (without its line feed); true when done.
  bool line(std::string_view line) {
    if (done_) return true;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (continued_) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      current_ += line;
    } else if (in_key_ || line.starts_with('[')) {
      current_.assign(line);
    } else {
      return false;  // a line of another key: not even kept
    }
    continued_ = !current_.empty() && current_.back() == '\\' && !current_.starts_with('[') &&
                 current_.find("=hex") != std::string::npos;
    if (continued_) {
      current_.pop_back();
      return false;
    }
    logical(current_);
    current_.clear();
    return done_;
  }
  // The end of the text: a line still open counts.
  void finish() {
    if (!done_ && !current_.empty()) logical(current_);
    done_ = true;
  }
  std::optional<RegistryValue> take() { return std::move(found_); }

 private:
  void logical(std::string_view line) {
    if (line.starts_with('[')) {
      if (in_key_) {
        done_ = true;  // Wine writes each key once
        return;
      }
      std::size_t at = 1;
      const auto header = parse_wine_string(line, at, ']');
      in_key_ = header && equal_ignoring_ascii_case(*header, key_);
      return;
    }
    if (!in_key_ || !line.starts_with('"')) return;
    std::size_t at = 1;
    const auto value_name = parse_wine_string(line, at, '"');
    if (!value_name || at >= line.size() || line[at] != '=') return;
    if (!equal_ignoring_ascii_case(*value_name, name_)) return;
    found_ = parse_value(line.substr(at + 1));
    done_ = true;
  }

  std::string_view key_;
  std::string_view name_;
  std::string current_;
  bool continued_ = false;
  bool in_key_ = false;
  bool done_ = false;
  std::optional<RegistryValue> found_;
};

// Counts characters (UTF-8 lead bytes), not bytes.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::optional<fs::path> wine_prefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return fs::path(prefix);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".wine";
  return std::nullopt;
}

std::optional<RegistryValue> find_registry_value(std::string_view user_reg, std::string_view key,
                                                 std::string_view name) {
  RegistryScan scan(key, name);
  std::size_t start = 0;
  while (start <= user_reg.size()) {
    auto end = user_reg.find('\n', start);
    if (end == std::string_view::npos) end = user_reg.size();
    if (scan.line(user_reg.substr(start, end - start))) break;
    start = end + 1;
  }
  scan.finish();
  return scan.take();
}

std::optional<RegistryValue> read_user_registry_value(const fs::path& prefix, std::string_view key,
                                                      std::string_view name) {
  // A regular file only (a FIFO would wait for a writer, a device never
  // ends), opened without waiting; a link to one is followed as Wine would.
  auto file = core::open_regular_file(prefix / "user.reg", core::Links::follow);
  if (!file || file->size > registry_file_cap) return std::nullopt;
  RegistryScan scan(key, name);
  std::string pending;
  char buffer[65536];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file->handle.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > registry_file_cap) return std::nullopt;  // grew while read
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (scan.line(std::string_view(pending).substr(start, end - start))) return scan.take();
      start = end + 1;
    }
    pending.erase(0, start);
    // One line as long as the cap is no registry line Wine writes.
    if (pending.size() > registry_line_cap) return std::nullopt;
  }
  if (!pending.empty()) scan.line(pending);
  scan.finish();
  return scan.take();
}

bool within_path_bounds(std::string_view windows_path) {
  if (characters(windows_path) > max_windows_path) return false;
  std::size_t start = 0;
  while (start <= windows_path.size()) {
    auto cut = windows_path.find_first_of("\\/", start);
    if (cut == std::string_view::npos) cut = windows_path.size();
    if (characters(windows_path.substr(start, cut - start)) > max_windows_component) return false;
    start = cut + 1;
  }
  return true;
}

std::optional<fs::path> wine_local_path(const fs::path& prefix, std::string_view windows_path) {
  std::string_view rest = windows_path;
  // The extended-length and device prefixes name the same path.
  if (rest.starts_with("\\\\?\\") || rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
  fs::path path = prefix / "dosdevices";
  if (rest.starts_with("\\\\")) {
    path /= "unc";
    rest.remove_prefix(2);
  } else if (rest.size() >= 2 && ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')) &&
             rest[1] == ':') {
    path /= std::string{ascii_lower(rest[0]), ':'};
    rest.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  if (!within_path_bounds(rest)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // "." and ".." folded in the text first, so no look-up is made for a level
  // a later ".." takes back; ".." never climbs above the drive.
  std::vector<std::string_view> pieces;
  while (!rest.empty()) {
    const auto cut = rest.find('\\');
    const std::string_view piece = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
      continue;
    }
    pieces.push_back(piece);
  }
  // Each level is matched ignoring case only while the folder above exists.
  // A folder is listed at most once, however often the path passes through it
  // (a link to itself or to a folder above, named in another case): its names
  // are kept by the folder's device and inode.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> listed;
  bool exists = true;
  for (const std::string_view piece : pieces) {
    std::string chosen(piece);
    std::error_code ec;
    if (exists && !fs::exists(fs::symlink_status(path / chosen, ec))) {
      exists = false;
      struct stat folder {};
      if (::stat(path.c_str(), &folder) == 0) {
        auto [names, first] = listed.try_emplace({folder.st_dev, folder.st_ino});
        if (first)
          for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            names->second.push_back(it->path().filename().string());
        for (const std::string& found : names->second)
          if (equal_ignoring_ascii_case(found, piece)) {
            chosen = found;
            exists = true;
            break;
          }
      }
    }
    path /= chosen;
  }
  return path;
}

}  // namespace lumiko::platform

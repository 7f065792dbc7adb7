/*
 * Names, writes, lists and deletes recordings in a folder, where each recording may have a JSON
 * summary and music beside it under its own name plus a further extension. The summary acts as a
 * cache: a scan uses it when it names the right file, and otherwise reads the recording and writes
 * the summary anew. New names are built to avoid what recording_path refuses, so a recording that
 * is created can later be found and deleted. Single operations return their errors, while a scan
 * passes over what it cannot read. No state is kept between calls; the folder itself is the
 * record.
 */
#include "lumiko/core/recordings.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/core/write_guard.hpp"
#include "internal.hpp"

namespace lumiko::core {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Counted in Unicode scalar values, not bytes: 80 letters "é" take 160 bytes and still fit.
constexpr std::size_t kMaxStemCharacters = 80;
constexpr std::string_view kFallbackStem = "Show";

using detail::invalid;

Error invalid_recording_name() { return invalid("invalid recording name"); }

// Calls `visit(start, end, code_point)` for each scalar value of `text`; an
// ill-formed sequence (its maximal subpart) comes with a negative code point.
template <class Visit>
void for_each_scalar(std::string_view text, Visit visit) {
  // U8_NEXT works on unsigned bytes; as a signed char, a lead byte such as 0xC3 would read as
  // negative.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t offset = 0;
  // ICU indexes with 32-bit numbers; longer texts go in pieces.
  while (offset < text.size()) {
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size() - offset, std::numeric_limits<std::int32_t>::max()));
    std::int32_t i = 0;
    while (i < length) {
      // Kept because U8_NEXT moves `i` past the sequence. The offsets given to `visit` count from
      // the start of the whole text, so for "aé" the calls get (0, 1) and (1, 3).
      const std::int32_t start = i;
      UChar32 c = 0;
      U8_NEXT(bytes + offset, i, length, c);
      visit(offset + static_cast<std::size_t>(start), offset + static_cast<std::size_t>(i), c);
    }
    offset += static_cast<std::size_t>(length);
  }
}

// Wider than ICU's u_isalnum, which knows only decimal digits: numbers such as "½" and "Ⅷ" count
// too.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The c >= 0 test keeps the negative code points of ill-formed sequences away from the ICU lookups
// and makes them disallowed.
bool is_allowed_in_stem(UChar32 c) {
  return c == ' ' || c == '-' || c == '_' || c == '(' || c == ')' || c == '.' || (c >= 0 && is_alphanumeric(c));
}

// The stem of a new recording's file name (see new_recording_file_name).
std::string recording_stem(std::string_view name) {
  // The order of steps matters: replace, trim, cut, then clear dots. "AC/DC: Live..." becomes
  // "AC-DC- Live..." and ends as "AC-DC- Live". Dots come last because the cut can leave a new one
  // at the end.
  std::string replaced;
  for_each_scalar(name, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (is_allowed_in_stem(c))
      replaced.append(name.substr(start, end - start));
    else
      replaced += '-';
  });
  // Trimmed before the cut, so leading blanks do not use up the character limit.
  const std::string trimmed = trim_white_space(replaced);
  std::string cut;
  std::size_t count = 0;
  // Visits the text to its end even past the limit; the count only stops the appending. Whole
  // sequences are copied, so the cut does not split a character.
  for_each_scalar(trimmed, [&](std::size_t start, std::size_t end, UChar32) {
    if (count++ < kMaxStemCharacters) cut.append(std::string_view(trimmed).substr(start, end - start));
  });
  // A stem with ".." in it, or ending in "." (which makes ".." with the
  // extension), names a file that recording_path refuses: it could never be
  // played or deleted.
  std::string stem;
  for (const char ch : cut) {
    if (ch == '.' && !stem.empty() && stem.back() == '.') continue;
    stem += ch;
  }
  while (!stem.empty() && stem.back() == '.') stem.pop_back();
  // A stem of marks alone (a name of emoji becomes dashes) says nothing: the fallback reads better.
  bool says_something = false;
  for_each_scalar(stem, [&](std::size_t, std::size_t, UChar32 c) { says_something |= c >= 0 && is_alphanumeric(c); });
  // Comes after the dots are removed, so a stem they leave empty, such as that of "...", gets the
  // fallback as well.
  if (!says_something) stem = kFallbackStem;
  return stem;
}

// Anything at the path, a dangling link included.
bool taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_plain_file(const fs::path& path) {
  // A failed lookup gives false instead of throwing, so a missing or unreachable file simply
  // counts as no plain file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // links followed
}

// Gives nothing on failure, which leaves the choice to the caller: build_summary falls back to 0,
// a scan keeps the stored size.
std::optional<std::uint64_t> file_size_now(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// A missing member and one that json_as_uint64 refuses both give nothing, so the parser needs one
// message for either case.
std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return json_as_uint64(*it);
}

}  // namespace


fs::path active_show_recordings_dir(const ShowsStore& store) {
  return show_recordings_folder(store, store.index.active);
}

// Adds to the whole file name and does not replace its extension: "Show.x" with "json" gives
// "Show.x.json". The += joins without a separator, where / would name an entry below the
// recording.
fs::path side_file_path(const fs::path& recording, std::string_view extension) {
  fs::path side = recording;
  side += ".";
  side += std::string(extension);
  return side;
}

// When both exist the m4a wins, because it is tried first.
std::optional<fs::path> music_side_file(const fs::path& recording) {
  for (const char* extension : {"m4a", "wav"}) {
    fs::path music = side_file_path(recording, extension);
    if (is_plain_file(music)) return music;
  }
  return std::nullopt;
}

// The comparison is exact, case included, and looks only past the last dot. With dot == 0 nothing
// stands before the extension, so the name is refused.
bool is_recording_file_name(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return false;
  return file_name.substr(dot + 1) == kRecordingExtension;
}

// The file must already be written and closed, because its size and music are looked up on disk;
// the other figures come from the recording in memory. A size that cannot be read becomes 0.
RecordingSummary build_summary(const Recording& recording, const fs::path& path) {
  RecordingSummary summary;
  summary.file = path_text(path.filename());
  summary.path = path_text(path);
  summary.meta = recording.meta;
  summary.durationMs = recording_duration(recording);
  summary.frames = recording.frames.size();
  for (const auto& frame : recording.frames) summary.portAddresses.push_back(frame.port_address);
  // std::unique drops only neighbouring repeats, so the sort must come first: 3, 1, 3 becomes 1,
  // 3, 3 and then 1, 3.
  std::sort(summary.portAddresses.begin(), summary.portAddresses.end());
  summary.portAddresses.erase(std::unique(summary.portAddresses.begin(), summary.portAddresses.end()),
                              summary.portAddresses.end());
  summary.sizeBytes = file_size_now(path).value_or(0);
  summary.music = music_side_file(path).has_value();
  return summary;
}

// ordered_json keeps members in the order they are set here, where plain json would sort them by
// key. Texts pass through lossy_utf8 because Linux file names may hold ill-formed UTF-8, on which
// nlohmann's default dump throws. The member names must match those parse_summary_side_file looks
// for.
nlohmann::ordered_json summary_json(const RecordingSummary& summary) {
  nlohmann::ordered_json meta;
  meta["name"] = lossy_utf8(summary.meta.name);
  meta["created"] = lossy_utf8(summary.meta.created);
  meta["source"] = lossy_utf8(summary.meta.source);
  meta["appVersion"] = lossy_utf8(summary.meta.appVersion);
  nlohmann::ordered_json j;
  j["file"] = lossy_utf8(summary.file);
  j["path"] = lossy_utf8(summary.path);
  j["meta"] = std::move(meta);
  j["durationMs"] = summary.durationMs;
  j["frames"] = summary.frames;
  j["portAddresses"] = summary.portAddresses;
  j["sizeBytes"] = summary.sizeBytes;
  j["music"] = summary.music;
  return j;
}

std::string summary_side_file_text(const RecordingSummary& summary) { return to_json_text(summary_json(summary)); }

// All or nothing: the first member that is missing or out of range ends the parse with an error,
// upon which a scan rebuilds the summary from the recording. Unknown members are ignored.
std::expected<RecordingSummary, Error> parse_summary_side_file(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json& j = *parsed;
  if (!j.is_object()) return std::unexpected(invalid("expected a JSON object"));
  RecordingSummary summary;
  for (const auto& [key, slot] : {std::pair{"file", &summary.file}, std::pair{"path", &summary.path}}) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
      return std::unexpected(invalid(std::string("`") + key + "` must be a string"));
    *slot = it->get<std::string>();
  }
  const auto meta_it = j.find("meta");
  if (meta_it == j.end()) return std::unexpected(invalid("missing member `meta`"));
  auto meta = recording_meta_from_json(*meta_it);
  if (!meta) return std::unexpected(invalid("`meta`: " + meta.error().message));
  summary.meta = std::move(*meta);

  const auto duration = unsigned_member(j, "durationMs");
  // Checked before the narrowing cast: 4294967295 is kept, while 4294967296 would wrap to 0 and is
  // refused.
  if (!duration || *duration > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(invalid("`durationMs` must be a whole number of 32 bits"));
  }
  summary.durationMs = static_cast<std::uint32_t>(*duration);
  const auto frames = unsigned_member(j, "frames");
  if (!frames) return std::unexpected(invalid("`frames` must be a whole number of 64 bits"));
  summary.frames = *frames;
  const auto size = unsigned_member(j, "sizeBytes");
  if (!size) return std::unexpected(invalid("`sizeBytes` must be a whole number of 64 bits"));
  summary.sizeBytes = *size;

  const auto ports = j.find("portAddresses");
  if (ports == j.end() || !ports->is_array()) return std::unexpected(invalid("`portAddresses` must be an array"));
  for (const auto& port : *ports) {
    const auto value = json_as_uint64(port);
    // 65535 is the highest value that fits; 65536 would become 0 in the cast below.
    if (!value || *value > std::numeric_limits<std::uint16_t>::max()) {
      return std::unexpected(invalid("`portAddresses` must hold whole numbers of 16 bits"));
    }
    summary.portAddresses.push_back(static_cast<std::uint16_t>(*value));
  }
  // The one optional member: without it the field keeps its initial value and the text still
  // parses. A scan looks for the music on disk in either case.
  if (const auto music = j.find("music"); music != j.end()) {
    if (!music->is_boolean()) return std::unexpected(invalid("`music` must be true or false"));
    summary.music = music->get<bool>();
  }
  return summary;
}

// Takes the recording's path and derives the side file's name itself. A refusal by the guard is
// returned before anything is written.
std::expected<void, Error> write_summary(const fs::path& recording, const RecordingSummary& summary) {
  if (auto guarded = guard_write_path(recording); !guarded) return guarded;
  return write_atomic(side_file_path(recording, "json"), summary_side_file_text(summary));
}

std::expected<RecordingSummary, Error> write_recording(const fs::path& path, const Recording& recording) {
  // Lengths are checked for the whole recording before the header is written, so an oversized
  // frame leaves whatever is at `path` untouched.
  for (const auto& frame : recording.frames) {
    if (frame.data.size() > kMaxRecordedFrameLength) return std::unexpected(invalid("frame longer than 512 channels"));
  }
  auto writer = write_recording_header(path, recording.meta);
  if (!writer) return std::unexpected(writer.error());
  for (const auto& frame : recording.frames) {
    if (auto put = write_frame_record(*writer, frame.t, frame.port_address, frame.data); !put) {
      return std::unexpected(put.error());
    }
  }
  // Closed here so that a failed close is reported and build_summary measures the finished file.
  if (auto closed = writer->close(); !closed) return std::unexpected(closed.error());
  RecordingSummary summary = build_summary(recording, path);
  if (auto written = write_summary(path, summary); !written) return std::unexpected(written.error());
  return summary;
}

// Hands summaries to `yield` in the directory's own order, on the calling thread. A folder that
// cannot be opened yields nothing; an error partway ends the scan, and what was already yielded
// stands.
void scan_recordings(const fs::path& folder, const std::function<void(RecordingSummary)>& yield) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    // The name test comes first because it needs no disk access.
    if (!is_recording_file_name(path.filename().native()) || !is_plain_file(path)) continue;
    const std::string file = path_text(path.filename());

    // A side file that is no plain file, too big or unreadable counts as missing.
    const auto text = read_text_file(side_file_path(path, "json"), kSideFileMaxBytes);
    auto stored =
        text ? parse_summary_side_file(*text) : std::expected<RecordingSummary, Error>(std::unexpected(text.error()));
    // A side file that names another file belongs to another recording (or
    // to this one before a rename): its figures cannot be trusted.
    if (stored && stored->file == file) {
      // These figures are renewed from disk, since the folder may have moved and music may have
      // come or gone. If the size cannot be read, the stored one stays.
      stored->path = path_text(path);
      if (const auto size = file_size_now(path)) stored->sizeBytes = *size;
      stored->music = music_side_file(path).has_value();
      yield(std::move(*stored));
      continue;
    }
    // The slow path reads the recording itself and leaves it out if that fails. The side file
    // written here lets the next scan take the quick path; should that write fail, the summary is
    // still handed on.
    auto recording = read_recording(path);
    if (!recording) continue;
    RecordingSummary summary = build_summary(*recording, path);
    (void)write_summary(path, summary);
    yield(std::move(summary));
  }
}

std::vector<RecordingSummary> list_recordings_in(const fs::path& folder) {
  std::vector<RecordingSummary> found;
  scan_recordings(folder, [&](RecordingSummary summary) { found.push_back(std::move(summary)); });
  // Newest first; equal times keep the listing order.
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::sort is not stable, so equal times fall back to the index. Times compare as text, so
  // newest first relies on texts that sort by time: "2", "3", "2" gives the order 1, 0, 2.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& ca = found[a].meta.created;
    const auto& cb = found[b].meta.created;
    return ca != cb ? ca > cb : a < b;
  });
  std::vector<RecordingSummary> summaries;
  summaries.reserve(found.size());
  // `order` holds each index once, so no summary is moved from twice.
  for (const std::size_t i : order) summaries.push_back(std::move(found[i]));
  return summaries;
}

std::vector<RecordingSummary> without_recording(std::vector<RecordingSummary> summaries, const fs::path& recording) {
  // Takes the same path_text conversion as the summaries' paths, so both sides compare alike.
  // Paths compare by element, so "a//b" equals "a/b".
  const fs::path running(path_text(recording));
  std::erase_if(summaries, [&](const RecordingSummary& s) { return fs::path(s.path) == running; });
  return summaries;
}

// Allows one plain name, so the result stays directly in `folder`. The length 3 is needed because
// the literal holds a NUL that would otherwise end it. Two dots in a row are refused anywhere, so
// "a..b" fails too. The file need not exist.
std::expected<fs::path, Error> recording_path(const fs::path& folder, std::string_view file) {
  if (file.empty() || file.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
      file.find("..") != std::string_view::npos) {
    return std::unexpected(invalid_recording_name());
  }
  return folder / fs::path(file);
}

// Tries "Stem", then "Stem (2)", "Stem (3)" and so on until one is free. Music left under a
// candidate's name makes it taken as well, or the new recording would appear to own that music.
// Nothing is created here.
fs::path new_recording_file_name(const fs::path& folder, std::string_view name) {
  const std::string stem = recording_stem(name);
  const std::string extension(kRecordingExtension);
  for (std::uint64_t n = 1;; ++n) {
    const std::string file_name = n == 1 ? stem + "." + extension : stem + " (" + std::to_string(n) + ")." + extension;
    const fs::path candidate = folder / file_name;
    if (!taken(candidate) && !taken(side_file_path(candidate, "m4a")) && !taken(side_file_path(candidate, "wav"))) {
      return candidate;
    }
  }
}

std::expected<void, Error> delete_recording(const fs::path& folder, std::string_view file,
                                            const RecordingsInUse& in_use) {
  // The checks come before the first unlink, so a refusal changes nothing on disk. `playing_file`
  // is compared as a bare name but `recording` as a full path, so it has to be built from the same
  // folder.
  auto path = recording_path(folder, file);
  if (!path) return std::unexpected(path.error());
  if (in_use.playing_file && *in_use.playing_file == file) {
    return std::unexpected(make_error("Stop playback before deleting this recording."));
  }
  if (in_use.recording && *in_use.recording == *path) {
    return std::unexpected(make_error("Stop recording before deleting this recording."));
  }
  // Only a recording, never any other file of the folder, nor its neighbours.
  if (!is_recording_file_name(file)) return std::unexpected(invalid("not a recording"));
  struct stat st {};
  // lstat looks at the entry itself, so a link or folder that bears a recording's name is refused.
  if (::lstat(path->c_str(), &st) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(invalid("not a recording"));
  if (auto guarded = guard_write_path(*path); !guarded) return guarded;
  // The recording goes first: if this fails, its side files are still in place. Once it is gone,
  // failures on the side files are ignored.
  if (::unlink(path->c_str()) != 0) return std::unexpected(last_os_error());
  for (const char* extension : {"json", "m4a", "m4a.part", "wav", "wav.part"}) {
    const fs::path side = side_file_path(*path, extension);
    // A folder of that name stays; unlink takes a link itself, never what it names.
    if (::lstat(side.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(side.c_str());
  }
  return {};
}

}  // namespace lumiko::core

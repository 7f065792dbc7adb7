#pragma once

// The recordings library: one folder of recordings per show (named after the
// show id under the recordings root), and beside each recording F its side
// files: F.json, a summary that caches what a list shows, and the music files
// F.m4a or F.wav. The library keeps nothing in memory; every list reads the
// folder anew and rebuilds a summary that is missing or cannot be trusted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumiko/core/error.hpp"
#include "lumiko/core/recording_file.hpp"
#include "lumiko/core/shows.hpp"

#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {

// A recording as lists show it, and the content of its summary side file.
struct RecordingSummary {
  std::string file;  // the recording's file name
  std::string path;  // its whole path
  RecordingMeta meta;
  std::uint32_t durationMs = 0;
  std::uint64_t frames = 0;
  std::vector<std::uint16_t> portAddresses;  // ascending, each once
  std::uint64_t sizeBytes = 0;
  bool music = false;

  friend bool operator==(const RecordingSummary&, const RecordingSummary&) = default;
};

// The recordings folder of the active show. The caller holds the store's lock.
std::filesystem::path active_show_recordings_dir(const ShowsStore& store);

// The recording's whole path, a full stop and `extension`:
// side_file_path("a/Gig.lumikorec", "json") is "a/Gig.lumikorec.json".
std::filesystem::path side_file_path(const std::filesystem::path& recording, std::string_view extension);

// F.m4a when such a file (not a folder) exists, else F.wav, else nothing.
std::optional<std::filesystem::path> music_side_file(const std::filesystem::path& recording);

// True when the text after the last full stop of the name is exactly
// "lumikorec". A name whose only full stop is its first character has no
// extension, nor has "..".
bool is_recording_file_name(std::string_view file_name);

// The summary of a recording read from `path`. The duration is the time of
// the last frame in file order, the size is the file's now (0 when it
// cannot be had), and `music` whether a music side file exists.
RecordingSummary build_summary(const Recording& recording, const std::filesystem::path& path);

// The two JSON forms: members in declared order; the side file pretty with
// two-space indentation and no final line break, the list element compact.
nlohmann::ordered_json summary_json(const RecordingSummary& summary);
std::string summary_side_file_text(const RecordingSummary& summary);

// Reads a side file's text: one JSON object with file, path, meta,
// durationMs (u32), frames and sizeBytes (u64), portAddresses (u16 each)
// required, music optional (false); other members skipped, no member twice,
// nothing but white space after it.
std::expected<RecordingSummary, Error> parse_summary_side_file(std::string_view text);

// Writes the side file of the recording at `recording` (the write guard asks
// about the recording's path) with the atomic write.
std::expected<void, Error> write_summary(const std::filesystem::path& recording, const RecordingSummary& summary);

// Writes a whole recording to a new file at `path`, then its side file, and
// answers its summary. Frames longer than 512 bytes are refused before
// anything is written. A failure after the file was created leaves the
// partial file and writes no side file.
std::expected<RecordingSummary, Error> write_recording(const std::filesystem::path& path, const Recording& recording);

// Hands `yield` the summary of every recording of the folder, in the order of
// the folder listing. A side file is trusted when it reads and names this
// recording's file; its path, size and music are refreshed. Otherwise the
// recording is read, its summary rebuilt and written back (a failed write is
// ignored); a recording that cannot be read is left out.
void scan_recordings(const std::filesystem::path& folder, const std::function<void(RecordingSummary)>& yield);

// The folder's summaries, newest `meta.created` first (byte order of the
// texts; equal ones keep the listing order). A folder that is missing or
// cannot be listed holds none; nothing is created.
std::vector<RecordingSummary> list_recordings_in(const std::filesystem::path& folder);

// `summaries` without the one whose path is `recording`, compared component
// by component.
std::vector<RecordingSummary> without_recording(std::vector<RecordingSummary> summaries,
                                                const std::filesystem::path& recording);

// The path of a recording the user interface names: the folder joined with
// `file`. Refuses with "invalid recording name" an empty name, one with "/",
// "\", ".." or a zero byte anywhere.
std::expected<std::filesystem::path, Error> recording_path(const std::filesystem::path& folder, std::string_view file);

// A path in `folder` for a new recording named `name` that neither a file or
// folder nor a music side file uses: the name with every character other
// than a letter, digit, space, "-", "_", "(", ")" or "." replaced by "-",
// trimmed, cut to 80 characters, runs of full stops made one and full stops
// at the end dropped ("Show" when no letter or digit is left), then "<stem>.lumikorec",
// "<stem> (2).lumikorec", "<stem> (3).lumikorec" ...
std::filesystem::path new_recording_file_name(const std::filesystem::path& folder, std::string_view name);

// What must not be deleted: the file name the player was started with, and
// the path the recorder writes to.
struct RecordingsInUse {
  std::optional<std::string> playing_file;
  std::optional<std::filesystem::path> recording;
};

// Deletes the recording `file` of `folder` and then, ignoring failures, its
// side files F.json, F.m4a, F.m4a.part, F.wav, F.wav.part. Errors: "invalid
// recording name"; "not a recording" for a name without the .lumikorec
// extension or anything but a regular file at it (a link included); "Stop playback before deleting this recording." when
// `file` is byte for byte the playing one; "Stop recording before deleting
// this recording." for the file being recorded; the write guard's refusal;
// the operating system's error when the recording cannot be deleted (then no
// side file is touched).
std::expected<void, Error> delete_recording(const std::filesystem::path& folder, std::string_view file,
                                            const RecordingsInUse& in_use);

}  // namespace lumiko::core

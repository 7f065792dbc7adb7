/*
 * Turns a capture, one JSON value per line, into a recording and saves it in a folder.
 * CaptureReader hands out lines within the size limits, the parsing helpers pick out the DMX
 * frames, and parse_capture drops repeats, sorts by time and shifts the start to 0. A line that is
 * not a usable frame is skipped, while a read error, a broken limit or invalid UTF-8 ends the
 * import. A file already named as a recording is read as one instead, and both ways meet again
 * where the meta is adjusted and the result written.
 */
#include "lumiko/core/capture_import.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <sodium.h>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/show_names.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::size_t kReadBuffer = 8192;

// An empty pa or data means the value was absent or null. That is no parse error; parse_capture
// skips such a line later.
struct Line {
  std::uint64_t t = 0;
  std::string op;
  std::optional<std::uint16_t> pa;
  std::optional<std::string> data;
};

// pa: an integer 0 to 65535, or null.
bool read_pa(const json& v, std::optional<std::uint16_t>& out) {
  if (v.is_null()) return true;
  const auto n = json_as_uint64(v);
  // Checked before the cast, which would turn 65536 into port address 0.
  if (!n || *n > std::numeric_limits<std::uint16_t>::max()) return false;
  out = static_cast<std::uint16_t>(*n);
  return true;
}

// False means a value of the wrong type; null is accepted and leaves `out` empty.
bool read_data(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Accepts an object with named keys or an array of exactly four values in the order t, op, pa,
// data. An object may leave out pa and data; t and op are required in both shapes. Malformed JSON
// and a value of the wrong type both give nullopt.
std::optional<Line> parse_line(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const json& j = *parsed;
  Line line;
  // These point into `parsed` and hold only while it lives; null means the key is absent.
  const json *t = nullptr, *op = nullptr, *pa = nullptr, *data = nullptr;
  if (j.is_object()) {
    const auto find = [&](const char* key) -> const json* {
      const auto it = j.find(key);
      return it == j.end() ? nullptr : &*it;
    };
    t = find("t");
    op = find("op");
    pa = find("pa");
    data = find("data");
  } else if (j.is_array() && j.size() == 4) {
    t = &j[0];
    op = &j[1];
    pa = &j[2];
    data = &j[3];
  } else {
    return std::nullopt;
  }
  if (!t || !op) return std::nullopt;
  const auto time = json_as_uint64(*t);
  if (!time || !op->is_string()) return std::nullopt;
  line.t = *time;
  line.op = op->get<std::string>();
  if (pa && !read_pa(*pa, line.pa)) return std::nullopt;
  if (data && !read_data(*data, line.data)) return std::nullopt;
  return line;
}

// Standard base64 with its required padding, canonical (unused bits zero).
std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
  // Room for each full group of four characters and one group more: 8 characters get 2 * 3 + 3 = 9
  // bytes, though they decode to 6 at most. The resize below cuts the rest.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, a stray character makes the whole decode
  // fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Lines of an open capture, each at most `max_line` bytes, from at most
// `max_bytes` of the file.
class CaptureReader {
 public:
  CaptureReader(FileHandle handle, const CaptureLimits& limits) : handle_(std::move(handle)), limits_(limits) {}

  // The next line without its line end; nullopt at the end of the file.
  std::expected<std::optional<std::string>, Error> next() {
    std::string line;
    bool any = false;
    // A line may span several buffers: each round appends what the buffer holds up to the newline,
    // and refills it once it is used up.
    for (;;) {
      if (pos_ == end_) {
        auto got = fill();
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
      }
      any = true;
      const char* from = buffer_ + pos_;
      const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
      const std::size_t take = newline ? static_cast<std::size_t>(newline - from) : end_ - pos_;
      // Checked before the append, so `line` never outgrows the limit. A '\r' before the newline
      // counts towards it.
      if (line.size() + take > limits_.max_line_bytes) return std::unexpected(line_too_long());
      line.append(from, take);
      pos_ += take;
      if (newline) {
        ++pos_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
    }
    // No byte was left, so a file that ends in a newline yields no extra empty line after it.
    if (!any) return std::optional<std::string>();
    // The last line of the file had no newline and is still handed out.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
  }

 private:
  Error line_too_long() const {
    return make_error("a line of this capture is longer than " + std::to_string(limits_.max_line_bytes) + " bytes",
                      ErrorKind::invalid_data);
  }

  // Replaces the buffer's content and returns the byte count, 0 at the end of the file. Call it
  // only when pos_ has reached end_, or unread bytes are lost.
  std::expected<std::size_t, Error> fill() {
    for (;;) {
      const ssize_t got = ::read(handle_.get(), buffer_, sizeof buffer_);
      if (got >= 0) {
        pos_ = 0;
        end_ = static_cast<std::size_t>(got);
        total_ += end_;
        // A file that grew past its cap while it was read.
        if (total_ > limits_.max_bytes) return std::unexpected(too_big_error(limits_.max_bytes));
        return end_;
      }
      if (errno != EINTR) return std::unexpected(last_os_error());
    }
  }

  FileHandle handle_;
  CaptureLimits limits_;
  char buffer_[kReadBuffer];
  // The unread bytes lie from pos_ up to end_. Both start at 0, so the first next() fills the
  // buffer.
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t total_ = 0;
};

// Drops each frame equal to its port's kept frame before it, in place.
void drop_repeats(std::vector<RecordedFrame>& frames) {
  std::unordered_map<std::uint16_t, std::size_t> last;  // port address: index of its last kept frame
  std::size_t kept = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto it = last.find(frames[i].port_address);
    // The index in `last` lies in the packed front part, which later moves leave alone. A port
    // with the data A, A, B, A keeps A, B, A.
    if (it != last.end() && frames[it->second].data == frames[i].data) continue;
    if (kept != i) frames[kept] = std::move(frames[i]);
    last[frames[kept].port_address] = kept;
    ++kept;
  }
  frames.resize(kept);
}

// `part` must not be empty, or it would be found at the same place without end. The search goes on
// from the cut, so a match formed by joining the text around it stays.
void erase_all(std::string& text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

std::expected<Recording, Error> parse_capture(const fs::path& path, std::string name, std::string created,
                                              const CaptureLimits& limits) {
  // The user picked the file: a link to a capture is fine, a pipe or device is not.
  auto file = open_regular_file(path, Links::follow);
  if (!file) return std::unexpected(file.error());
  // Refuses a file that is too big before reading any of it; the reader counts again as it goes.
  if (file->size > limits.max_bytes) return std::unexpected(too_big_error(limits.max_bytes));
  CaptureReader reader(std::move(file->handle), limits);
  Recording recording;
  recording.meta = RecordingMeta{std::move(name), std::move(created), std::string(kRecordingSourceCapture),
                                 "0.35.0"};
  // The last kept data of each port, in the order of the file.
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> last;
  for (;;) {
    auto next = reader.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const std::string& text = **next;
    // Comes before the skips below, so bad bytes end the import even in a line that holds no
    // frame.
    if (!is_valid_utf8(text)) return std::unexpected(make_error("stream did not contain valid UTF-8", ErrorKind::invalid_data));
    if (trim_white_space(text).empty()) continue;
    const auto line = parse_line(text);
    if (!line || line->op != "ArtDmx" || !line->pa || !line->data) continue;
    auto data = decode_base64(*line->data);
    if (!data) continue;
    // A recording holds at most 512 channels a frame, as the recorder keeps.
    if (data->size() > kMaxRecordedFrameLength) data->resize(kMaxRecordedFrameLength);
    // Compared after the cut, so frames that differ only past channel 512 count as equal. Repeats
    // are dropped before the frame limit is tested and do not use it up.
    auto it = last.find(*line->pa);
    if (it != last.end() && it->second == *data) continue;
    if (recording.frames.size() >= limits.max_frames) {
      return std::unexpected(make_error("this capture holds more than " + std::to_string(limits.max_frames) +
                                            " DMX frames",
                                        ErrorKind::invalid_data));
    }
    // Clamped, not wrapped: a time of 4294967296 becomes 4294967295 instead of 0.
    const auto t = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(line->t, std::numeric_limits<std::uint32_t>::max()));
    // Copied first, because the next line moves the data away.
    last[*line->pa] = *data;
    recording.frames.push_back(RecordedFrame{t, *line->pa, std::move(*data)});
  }
  if (recording.frames.empty()) return std::unexpected(make_error("no DMX frames found in this capture"));
  // Played in time order: a capture whose clock stepped back keeps the order
  // of equal times, starts at 0 and lasts until its latest frame.
  std::stable_sort(recording.frames.begin(), recording.frames.end(),
                   [](const RecordedFrame& a, const RecordedFrame& b) { return a.t < b.t; });
  // Times 50, 10, 30 are now 10, 30, 50 and become 0, 20, 40.
  const std::uint32_t smallest = recording.frames.front().t;
  for (auto& frame : recording.frames) frame.t -= smallest;
  // Sorting can bring a port's equal frames together.
  drop_repeats(recording.frames);
  // The first frame has none before it to repeat, so it was kept and the recording still starts at
  // 0.
  return recording;
}

std::string capture_recording_name(const fs::path& path) {
  if (path.filename().empty()) return "Imported";
  std::string name = path_text(path.filename());
  // The longer ending goes first: with ".jsonl" first, "show.capture.jsonl" would become
  // "show.capture" instead of "show". The parts are cut wherever they stand in the name, not only
  // at its end.
  for (const std::string_view part : {".capture.jsonl", ".jsonl", ".lumikorec"}) erase_all(name, part);
  return name;
}

std::expected<RecordingSummary, Error> import_capture(const fs::path& folder, const fs::path& path,
                                                     const std::string& created, const CaptureLimits& limits) {
  // Refused before the file is opened, since this time may end up in the recording's meta.
  if (!is_iso8601_time(created)) return std::unexpected(make_error(kCreatedNotATime, ErrorKind::invalid_data));
  const std::string name = first_scalars(capture_recording_name(path), kShowNameMaxScalars);
  std::expected<Recording, Error> recording =
      is_recording_file_name(path.filename().native())
          ? read_recording(path, Links::follow)
          : parse_capture(path, name, created, limits);
  if (!recording) return std::unexpected(recording.error());
  // A recording from elsewhere keeps its meta within the rules of our own.
  recording->meta.name = first_scalars(recording->meta.name, kShowNameMaxScalars);
  // A bad time inside the file is replaced, not refused, so the recording can still be imported.
  if (!is_iso8601_time(recording->meta.created)) recording->meta.created = created;
  return write_recording(new_recording_file_name(folder, recording->meta.name), *recording);
}

}  // namespace lumiko::core

// libFuzzer target: any bytes as a recording file. The reader over a file
// and over memory must agree, every frame it gives must fit the format, and
// what it reads must come back the same after writing it again; the summary
// of it must survive its side-file form.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lumiko/core/recording_file.hpp"
#include "lumiko/core/recordings.hpp"

namespace {

namespace core = lumiko::core;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A scratch file of its own: the readers open only regular files by their real path, never through a link such
// as /proc/self/fd/N.
class MemoryFile {
 public:
  MemoryFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/lumiko-fuzz-recording-XXXXXX";
    fd_ = ::mkstemp(path_.data());
    check(fd_ >= 0);
  }
  ~MemoryFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void fill(const std::uint8_t* data, std::size_t size) {
    check(::ftruncate(fd_, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      check(put > 0);
      done += static_cast<std::size_t>(put);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const auto parsed = core::parse_recording(std::span(data, size));
  file.fill(data, size);
  const auto read = core::read_recording(file.path());
  check(parsed.has_value() == read.has_value());
  if (!read) {
    check(parsed.error() == read.error());
    return 0;
  }
  check(*parsed == *read);

  for (const auto& frame : read->frames) check(frame.data.size() <= core::kMaxRecordedFrameLength);
  check(core::recording_duration(*read) == (read->frames.empty() ? 0u : read->frames.back().t));

  // Written again, the recording reads back the same.
  {
    auto writer = core::write_recording_header(file.path(), read->meta);
    check(writer.has_value());
    for (const auto& frame : read->frames) {
      check(core::write_frame_record(*writer, frame.t, frame.port_address, frame.data).has_value());
    }
    check(writer->close().has_value());
  }
  const auto again = core::read_recording(file.path());
  check(again.has_value() && *again == *read);

  core::RecordingSummary summary;
  summary.file = "fuzz.lumikorec";
  summary.path = "/fuzz/fuzz.lumikorec";
  summary.meta = read->meta;
  summary.durationMs = core::recording_duration(*read);
  summary.frames = read->frames.size();
  for (const auto& frame : read->frames) summary.portAddresses.push_back(frame.port_address);
  const auto side = core::parse_summary_side_file(core::summary_side_file_text(summary));
  check(side.has_value() && *side == summary);
  return 0;
}

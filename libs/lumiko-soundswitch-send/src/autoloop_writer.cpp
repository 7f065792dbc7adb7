/*
 * Encodes an autoloop file front to back: header, sections with their node tracks, the main track,
 * the extra marks of sub version 13, and a footer with a directory if there are movement blocks.
 * One Writer appends it all to a single buffer, and the movement blocks leave their offsets behind
 * for the directory. A step that hits a limit stores a text and returns false, which passes up to
 * write() and becomes the error. The observer is told each field's offset just before the field is
 * written.
 */
#include "lumiko/soundswitch_send/autoloop_writer.hpp"

#include <optional>
#include <string>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/container.hpp"

namespace lumiko::soundswitch {
namespace {

constexpr std::uint32_t list_mark = 0x80808080;
// Combined with a movement block's running number, so the first block of a file stores 0x80000001.
constexpr std::uint32_t movement_number_flag = 0x80000000;

// Good for one file: write() moves the buffer out at the end. The observer is held by reference
// and must outlive the Writer.
class Writer {
 public:
  Writer(const AutoloopFieldObserver& observer, const detail::AutoloopWriterLimits& limits)
      : observer_(observer), limits_(limits) {}

  std::expected<EncodedAutoloopFile, SendError> write(const AutoloopFile& file) {
    // The two zeros lie at bytes 8 and 12. footer_and_directory() puts its offsets there; in a
    // file without movement blocks they stay 0.
    u32s({container_magic, container_version, 0, 0, file.sub_version});
    if (!count(file.sections.size())) return fail();
    for (const auto& section : file.sections) {
      const std::size_t start = out_.bytes.size();
      mark(AutoloopField::Section);
      u32(4);
      guid(section.venue);
      mark(AutoloopField::SectionVersion);
      u32(3);
      if (!count(section.tracks.size())) return fail();
      for (const auto& track : section.tracks)
        if (!node_track(track)) return fail();
      mark(AutoloopField::SectionEnd);
      u32s({1, 0});
      out_.section_ranges.push_back({start, out_.bytes.size()});
    }
    if (!main_track(file)) return fail();
    if (file.sub_version == 13) {
      mark(AutoloopField::Sub13Mark);
      u32(1);
      // One mark per node track across all sections, with no count ahead of them.
      for (const auto& section : file.sections)
        for (std::size_t n = 0; n < section.tracks.size(); ++n) {
          mark(AutoloopField::Sub13List);
          u32s({list_mark, 1, 0});
        }
    }
    // Has to come last, since the directory needs the offsets of all movement blocks, the main
    // track's included.
    if (!out_.movement_offsets.empty() && !footer_and_directory()) return fail();
    return std::move(out_);
  }

 private:
  // Reads failure_ without a check, so a step may return false only after failed() has set the
  // text.
  std::unexpected<SendError> fail() const { return std::unexpected(SendError{send_errors::Check{*failure_}}); }
  void u32(std::uint32_t v) { append_u32(out_.bytes, v); }
  void u32s(std::initializer_list<std::uint32_t> values) {
    for (auto v : values) u32(v);
  }
  void guid(const Guid& id) { out_.bytes.insert(out_.bytes.end(), id.begin(), id.end()); }
  void mark(AutoloopField field) {
    if (observer_) observer_(field, out_.bytes.size());
  }
  // Overwrites four bytes already written, lowest byte first; it doesn't extend the buffer.
  void put(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out_.bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  bool failed(const char* text) {
    failure_ = text;
    return false;
  }
  // Writes a stored count.
  [[nodiscard]] bool count(std::size_t n) {
    if (n > limits_.max_count) return failed("a list too long");
    u32(static_cast<std::uint32_t>(n));
    return true;
  }

  [[nodiscard]] bool line(std::uint32_t kept, const std::vector<LevelPoint>& points) {
    mark(AutoloopField::Line);
    u32s({4, 1, 1, kept});
    if (!count(points.size())) return false;
    for (const auto& p : points) {
      mark(AutoloopField::Point);
      // The time is stored twice. With the closing zero byte a point takes 4 * 4 + 1 = 17 bytes.
      u32s({2, p.time, p.time, p.level});
      mark(AutoloopField::PointLastByte);
      out_.bytes.push_back(0);
    }
    return true;
  }
  [[nodiscard]] bool spans(const std::vector<TimeSpan>& list, AutoloopField field) {
    if (!count(list.size())) return false;
    for (const auto& s : list) {
      mark(field);
      u32s({1, 1, s.start, s.end});
    }
    return true;
  }
  [[nodiscard]] bool colours(const std::vector<ColourBlock>& list) {
    mark(AutoloopField::ColourHeader);
    u32s({list_mark, 1});
    if (!count(list.size())) return false;
    for (const auto& b : list) {
      mark(AutoloopField::ColourBlock);
      u32s({1, 2, 1, b.start, b.end, b.from, 0, b.to, 0});
    }
    return true;
  }
  [[nodiscard]] bool table(const IdTable& t) {
    if (!count(t.entries.size())) return false;
    for (const auto& entry : t.entries) {
      mark(AutoloopField::TableEntry);
      guid(entry.id);
      u32(entry.reference);
    }
    return true;
  }
  [[nodiscard]] bool positions(const IdTable& t, const std::vector<TableCue>& cues) {
    mark(AutoloopField::PositionHeader);
    u32s({list_mark, 2, 1});
    if (!table(t) || !count(cues.size())) return false;
    for (const auto& c : cues) {
      mark(AutoloopField::PositionCue);
      u32s({1, 1, c.time, 1, c.reference});
    }
    return true;
  }
  [[nodiscard]] bool strobes(const std::vector<StrobeBlock>& list) {
    mark(AutoloopField::StrobeHeader);
    u32s({list_mark, 1});
    if (!count(list.size())) return false;
    for (const auto& b : list) {
      mark(AutoloopField::StrobeBlock);
      u32s({1, 1, 1, b.start, b.end});
      append_f64(out_.bytes, b.from);
      append_f64(out_.bytes, b.to);
    }
    return true;
  }
  // Besides writing the blocks, collects the offset of each one's number field. The offsets gather
  // over the whole file, so node tracks and main track must be written in file order.
  [[nodiscard]] bool movements(const std::vector<MovementBlock>& list) {
    mark(AutoloopField::MovementHeader);
    u32s({list_mark, 1, 1});
    if (!count(list.size())) return false;
    for (const auto& b : list) {
      mark(AutoloopField::MovementBlock);
      u32s({0, 2});
      for (double v : {b.speed[0], b.speed[1], b.size_from, b.size_to}) append_f64(out_.bytes, v);
      out_.bytes.push_back(b.reverse ? 1 : 0);
      u32s({1, b.start, b.end});
      // The fields before it take 8 + 32 + 1 + 12 = 53 bytes: a block at 1000 has its number at
      // 1053 and its shape at 1057.
      const std::size_t number_at = out_.bytes.size();
      // Both limits are checked before the offset is stored, so the cast and the list stay within
      // them.
      if (out_.movement_offsets.size() >= limits_.max_movements) return failed("too many movement blocks");
      if (number_at > limits_.max_offset) return failed("a file past 4 GB");
      out_.movement_offsets.push_back(static_cast<std::uint32_t>(number_at));
      // Taken after the push, so numbers start at 1, and they run on through the file instead of
      // restarting with each track.
      const auto m = static_cast<std::uint32_t>(out_.movement_offsets.size());
      // The own offset is that of the shape field; it fits, for the number
      // field begins below 2^32 - 4 in any file that holds a footer after it.
      u32s({movement_number_flag | m, b.shape, 1, static_cast<std::uint32_t>(number_at + 4)});
    }
    return true;
  }

  // The calls stand in the order of the file's fields. The || and && chains keep that order and
  // stop at the first step that fails.
  [[nodiscard]] bool node_track(const NodeTrack& track) {
    mark(AutoloopField::Track);
    u32(track.node);
    // A node track's intensity line always holds 0 before its points.
    if (!line(0, track.points)) return false;
    mark(AutoloopField::IntensityBlocksHeader);
    u32s({0xFFFFFFFF, 1, 1});
    if (!spans(track.intensity_blocks, AutoloopField::IntensityBlock)) return false;
    u32(track.kept);
    if (!colours(track.colour_blocks) || !positions(track.positions, track.position_cues) ||
        !strobes(track.strobe_blocks))
      return false;
    mark(AutoloopField::PositionBlocksHeader);
    u32s({list_mark, 1});
    return spans(track.position_blocks, AutoloopField::PositionBlock) && movements(track.movement_blocks);
  }

  // Leaves its own start and end in the result. The file's bar count is written in here, after the
  // attribute cues, not in the header.
  [[nodiscard]] bool main_track(const AutoloopFile& file) {
    const auto& main = file.main;
    out_.main_start = out_.bytes.size();
    mark(AutoloopField::MainHeader);
    u32s({1, 1, 1, 0});
    mark(AutoloopField::MainF64);
    append_f64(out_.bytes, 100.0);
    mark(AutoloopField::MainFixed);
    const auto& fixed = main.other_fixed_bytes ? main_track_fixed_bytes_other : main_track_fixed_bytes;
    out_.bytes.insert(out_.bytes.end(), fixed.begin(), fixed.end());
    mark(AutoloopField::MainBeforePoints);
    u32(2);
    if (!line(main.kept, main.points)) return false;
    mark(AutoloopField::MainRecords);
    // Six records numbered 2 to 7, each 16 bytes long and empty but for its number and a 1.
    for (std::uint32_t k = 2; k <= 7; ++k) u32s({k, 1, 0, 0});
    mark(AutoloopField::MainRecordsEnd);
    u32s({0xFFFFFFFF, 0, 0});
    if (!colours(main.colour_blocks) || !positions(main.positions, main.position_cues) ||
        !strobes(main.strobe_blocks))
      return false;
    mark(AutoloopField::MainAfterStrobes);
    u32(0);
    if (!movements(main.movement_blocks)) return false;
    mark(AutoloopField::AttributeHeader);
    u32s({1, 0, 0, 1, 1, 0, 1, 1});
    if (!table(main.attributes) || !count(main.attribute_cues.size())) return false;
    for (const auto& cue : main.attribute_cues) {
      mark(AutoloopField::AttributeCue);
      u32s({1, 1, cue.time});
      mark(AutoloopField::AttributeCueReference);
      u32(cue.reference);
    }
    u32(file.bars);
    mark(AutoloopField::AfterBars);
    u32(1);
    mark(AutoloopField::TwoBytes);
    append_u16(out_.bytes, 0x0100);
    out_.main_end = out_.bytes.size();
    return true;
  }

  // Called only when there is at least one movement block. It appends the footer, then the
  // directory with an entry per block, and lastly fills in the header.
  [[nodiscard]] bool footer_and_directory() {
    const std::size_t footer = out_.bytes.size();
    if (footer > limits_.max_offset) return failed("a file past 4 GB");
    mark(AutoloopField::Footer);
    append_u16(out_.bytes, 1);
    mark(AutoloopField::FooterHeader);
    u32s({1, 0xFFFFFFFF});
    mark(AutoloopField::FooterId);
    out_.bytes.insert(out_.bytes.end(), autoloop_footer_id.begin(), autoloop_footer_id.end());
    mark(AutoloopField::FooterEnd);
    u32(0);
    const std::size_t directory = out_.bytes.size();
    if (directory > limits_.max_offset) return failed("a file past 4 GB");
    const auto n = static_cast<std::uint32_t>(out_.movement_offsets.size());
    mark(AutoloopField::Directory);
    // The third value is the count negated in 32 bits: 3 blocks store 0xFFFFFFFD.
    u32s({1, n, 0u - n});
    for (std::uint32_t offset : out_.movement_offsets) {
      mark(AutoloopField::DirectoryEntry);
      u32s({1, offset, 12, 0});
    }
    mark(AutoloopField::DirectoryEnd);
    u32s({1, 0xFFFFFFFF, static_cast<std::uint32_t>(autoloop_directory_name.size())});
    mark(AutoloopField::DirectoryName);
    out_.bytes.insert(out_.bytes.end(), autoloop_directory_name.begin(), autoloop_directory_name.end());
    // Both offsets passed the limit check above, so they fit the header's 32-bit fields left at 0
    // by write().
    put(8, static_cast<std::uint32_t>(footer));
    put(12, static_cast<std::uint32_t>(directory));
    return true;
  }

  const AutoloopFieldObserver& observer_;
  detail::AutoloopWriterLimits limits_;
  EncodedAutoloopFile out_;
  std::optional<std::string> failure_;
};

}  // namespace

// Runs with the default limits; the overload in detail takes them as an argument.
std::expected<EncodedAutoloopFile, SendError> encode_autoloop_file(const AutoloopFile& file,
                                                                 const AutoloopFieldObserver& observer) {
  return detail::encode_autoloop_file(file, observer, {});
}

std::expected<EncodedAutoloopFile, SendError> detail::encode_autoloop_file(const AutoloopFile& file,
                                                                         const AutoloopFieldObserver& observer,
                                                                         const AutoloopWriterLimits& limits) {
  return Writer(observer, limits).write(file);
}

}  // namespace lumiko::soundswitch

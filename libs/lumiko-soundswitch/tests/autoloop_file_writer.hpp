#pragma once

// A test-side writer of autoloop files in the layouts the reader accepts, so
// that tests can build a file from a model, change one field and read it back.
// It derives the counts, marks, offsets, footer and directory as SoundSwitch
// does.

#include <cstdint>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/container.hpp"

namespace lumiko::soundswitch::testing {

struct WrittenAutoloop {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> movement_offsets;  // of the blocks' number fields
  std::size_t main_start = 0;
  std::size_t main_end = 0;  // just past the u16 after the length in bars
};

class AutoloopWriter {
 public:
  WrittenAutoloop write(const AutoloopFile& file) {
    for (std::uint32_t v : {container_magic, container_version, 0u, 0u, file.sub_version}) u32(v);
    u32(static_cast<std::uint32_t>(file.sections.size()));
    for (const auto& section : file.sections) {
      u32(4);
      id(section.venue);
      u32(3);
      u32(static_cast<std::uint32_t>(section.tracks.size()));
      for (const auto& track : section.tracks) {
        u32(track.node);
        line(0, track.points);
        u32s({0xFFFFFFFF, 1, 1});
        spans(track.intensity_blocks);
        u32(track.kept);
        colours(track.colour_blocks);
        positions(track.positions, track.position_cues);
        strobes(track.strobe_blocks);
        u32s({0x80808080, 1});
        spans(track.position_blocks);
        movements(track.movement_blocks);
      }
      u32s({1, 0});
    }
    out_.main_start = out_.bytes.size();
    const auto& main = file.main;
    u32s({1, 1, 1, 0});
    append_f64(out_.bytes, 100.0);
    const auto& fixed = main.other_fixed_bytes ? main_track_fixed_bytes_other : main_track_fixed_bytes;
    out_.bytes.insert(out_.bytes.end(), fixed.begin(), fixed.end());
    u32(2);
    line(main.kept, main.points);
    for (std::uint32_t k = 2; k <= 7; ++k) u32s({k, 1, 0, 0});
    u32s({0xFFFFFFFF, 0, 0});
    colours(main.colour_blocks);
    positions(main.positions, main.position_cues);
    strobes(main.strobe_blocks);
    u32(0);
    movements(main.movement_blocks);
    u32s({1, 0, 0, 1, 1, 0, 1, 1});
    table(main.attributes);
    u32(static_cast<std::uint32_t>(main.attribute_cues.size()));
    for (const auto& cue : main.attribute_cues) u32s({1, 1, cue.time, cue.reference});
    u32(file.bars);
    u32(1);
    append_u16(out_.bytes, 0x0100);
    out_.main_end = out_.bytes.size();
    if (file.sub_version == 13) {
      u32(1);
      for (const auto& section : file.sections)
        for (std::size_t n = 0; n < section.tracks.size(); ++n) u32s({0x80808080, 1, 0});
    }
    if (!out_.movement_offsets.empty()) {
      const auto footer = static_cast<std::uint32_t>(out_.bytes.size());
      append_u16(out_.bytes, 1);
      u32s({1, 0xFFFFFFFF});
      out_.bytes.insert(out_.bytes.end(), autoloop_footer_id.begin(), autoloop_footer_id.end());
      u32(0);
      const auto directory = static_cast<std::uint32_t>(out_.bytes.size());
      const auto count = static_cast<std::uint32_t>(out_.movement_offsets.size());
      u32s({1, count, 0u - count});
      for (std::uint32_t offset : out_.movement_offsets) u32s({1, offset, 12, 0});
      u32s({1, 0xFFFFFFFF, 7});
      out_.bytes.insert(out_.bytes.end(), autoloop_directory_name.begin(), autoloop_directory_name.end());
      put(8, footer);
      put(12, directory);
    }
    return std::move(out_);
  }

 private:
  void u32(std::uint32_t v) { append_u32(out_.bytes, v); }
  void u32s(std::initializer_list<std::uint32_t> values) {
    for (auto v : values) u32(v);
  }
  void put(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void id(const Guid& g) { out_.bytes.insert(out_.bytes.end(), g.begin(), g.end()); }
  void line(std::uint32_t kept, const std::vector<LevelPoint>& points) {
    u32s({4, 1, 1, kept, static_cast<std::uint32_t>(points.size())});
    for (const auto& p : points) {
      u32s({2, p.time, p.time, p.level});
      out_.bytes.push_back(0);
    }
  }
  void spans(const std::vector<TimeSpan>& list) {
    u32(static_cast<std::uint32_t>(list.size()));
    for (const auto& s : list) u32s({1, 1, s.start, s.end});
  }
  void colours(const std::vector<ColourBlock>& list) {
    u32s({0x80808080, 1, static_cast<std::uint32_t>(list.size())});
    for (const auto& b : list) u32s({1, 2, 1, b.start, b.end, b.from, 0, b.to, 0});
  }
  void table(const IdTable& t) {
    u32(static_cast<std::uint32_t>(t.entries.size()));
    for (const auto& e : t.entries) {
      id(e.id);
      u32(e.reference);
    }
  }
  void positions(const IdTable& t, const std::vector<TableCue>& cues) {
    u32s({0x80808080, 2, 1});
    table(t);
    u32(static_cast<std::uint32_t>(cues.size()));
    for (const auto& c : cues) u32s({1, 1, c.time, 1, c.reference});
  }
  void strobes(const std::vector<StrobeBlock>& list) {
    u32s({0x80808080, 1, static_cast<std::uint32_t>(list.size())});
    for (const auto& b : list) {
      u32s({1, 1, 1, b.start, b.end});
      append_f64(out_.bytes, b.from);
      append_f64(out_.bytes, b.to);
    }
  }
  void movements(const std::vector<MovementBlock>& list) {
    u32s({0x80808080, 1, 1, static_cast<std::uint32_t>(list.size())});
    for (const auto& b : list) {
      u32s({0, 2});
      for (double v : {b.speed[0], b.speed[1], b.size_from, b.size_to}) append_f64(out_.bytes, v);
      out_.bytes.push_back(b.reverse ? 1 : 0);
      u32s({1, b.start, b.end});
      const auto number_at = static_cast<std::uint32_t>(out_.bytes.size());
      out_.movement_offsets.push_back(number_at);
      u32s({0x80000000u | static_cast<std::uint32_t>(out_.movement_offsets.size()), b.shape, 1, number_at + 4});
    }
  }

  WrittenAutoloop out_;
};

inline std::vector<std::uint8_t> write_autoloop(const AutoloopFile& file) { return AutoloopWriter().write(file).bytes; }

}  // namespace lumiko::soundswitch::testing

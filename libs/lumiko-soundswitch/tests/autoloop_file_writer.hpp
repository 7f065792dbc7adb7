#pragma once

// A test-side writer of autoloop files in the layouts the reader accepts, so
// that tests can build a file from a model, change one field and read it back.
// It derives the counts, marks, offsets, footer and directory as SoundSwitch
// does.

#include <cstdint>
#include <map>
#include <string>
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
  // Where each kind of field first begins, by a short label.
  std::map<std::string, std::size_t> at;
};

class AutoloopWriter {
 public:
  WrittenAutoloop write(const AutoloopFile& file) {
    for (std::uint32_t v : {container_magic, container_version, 0u, 0u, file.sub_version}) u32(v);
    u32(static_cast<std::uint32_t>(file.sections.size()));
    for (const auto& section : file.sections) {
      mark("section");
      u32(4);
      id(section.venue);
      mark("section version");
      u32(3);
      u32(static_cast<std::uint32_t>(section.tracks.size()));
      for (const auto& track : section.tracks) {
        mark("track");
        u32(track.node);
        line(0, track.points);
        mark("intensity blocks header");
        u32s({0xFFFFFFFF, 1, 1});
        spans(track.intensity_blocks, "intensity block");
        u32(track.kept);
        colours(track.colour_blocks);
        positions(track.positions, track.position_cues);
        strobes(track.strobe_blocks);
        mark("position blocks header");
        u32s({0x80808080, 1});
        spans(track.position_blocks, "position block");
        movements(track.movement_blocks);
      }
      mark("section end");
      u32s({1, 0});
    }
    out_.main_start = out_.bytes.size();
    const auto& main = file.main;
    mark("main header");
    u32s({1, 1, 1, 0});
    mark("main f64");
    append_f64(out_.bytes, 100.0);
    mark("main fixed");
    const auto& fixed = main.other_fixed_bytes ? main_track_fixed_bytes_other : main_track_fixed_bytes;
    out_.bytes.insert(out_.bytes.end(), fixed.begin(), fixed.end());
    mark("main before points");
    u32(2);
    line(main.kept, main.points);
    mark("main records");
    for (std::uint32_t k = 2; k <= 7; ++k) u32s({k, 1, 0, 0});
    mark("main records end");
    u32s({0xFFFFFFFF, 0, 0});
    colours(main.colour_blocks);
    positions(main.positions, main.position_cues);
    strobes(main.strobe_blocks);
    mark("main after strobes");
    u32(0);
    movements(main.movement_blocks);
    mark("attribute header");
    u32s({1, 0, 0, 1, 1, 0, 1, 1});
    table(main.attributes, "attribute entry");
    u32(static_cast<std::uint32_t>(main.attribute_cues.size()));
    for (const auto& cue : main.attribute_cues) {
      mark("attribute cue");
      u32s({1, 1, cue.time});
      mark("attribute cue reference");
      u32(cue.reference);
    }
    u32(file.bars);
    mark("after bars");
    u32(1);
    mark("two bytes");
    append_u16(out_.bytes, 0x0100);
    out_.main_end = out_.bytes.size();
    if (file.sub_version == 13) {
      mark("sub13 mark");
      u32(1);
      for (const auto& section : file.sections)
        for (std::size_t n = 0; n < section.tracks.size(); ++n) {
          mark("sub13 list");
          u32s({0x80808080, 1, 0});
        }
    }
    if (!out_.movement_offsets.empty()) {
      const auto footer = static_cast<std::uint32_t>(out_.bytes.size());
      mark("footer");
      append_u16(out_.bytes, 1);
      mark("footer header");
      u32s({1, 0xFFFFFFFF});
      mark("footer id");
      out_.bytes.insert(out_.bytes.end(), autoloop_footer_id.begin(), autoloop_footer_id.end());
      mark("footer end");
      u32(0);
      const auto directory = static_cast<std::uint32_t>(out_.bytes.size());
      const auto count = static_cast<std::uint32_t>(out_.movement_offsets.size());
      mark("directory");
      u32s({1, count, 0u - count});
      for (std::uint32_t offset : out_.movement_offsets) {
        mark("directory entry");
        u32s({1, offset, 12, 0});
      }
      mark("directory end");
      u32s({1, 0xFFFFFFFF, 7});
      mark("directory name");
      out_.bytes.insert(out_.bytes.end(), autoloop_directory_name.begin(), autoloop_directory_name.end());
      put(8, footer);
      put(12, directory);
    }
    return std::move(out_);
  }

 private:
  void u32(std::uint32_t v) { append_u32(out_.bytes, v); }
  void mark(const std::string& label) { out_.at.emplace(label, out_.bytes.size()); }
  void u32s(std::initializer_list<std::uint32_t> values) {
    for (auto v : values) u32(v);
  }
  void put(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void id(const Guid& g) { out_.bytes.insert(out_.bytes.end(), g.begin(), g.end()); }
  void line(std::uint32_t kept, const std::vector<LevelPoint>& points) {
    mark("line");
    u32s({4, 1, 1, kept, static_cast<std::uint32_t>(points.size())});
    for (const auto& p : points) {
      mark("point");
      u32s({2, p.time, p.time, p.level});
      mark("point last byte");
      out_.bytes.push_back(0);
    }
  }
  void spans(const std::vector<TimeSpan>& list, const std::string& label) {
    u32(static_cast<std::uint32_t>(list.size()));
    for (const auto& s : list) {
      mark(label);
      u32s({1, 1, s.start, s.end});
    }
  }
  void colours(const std::vector<ColourBlock>& list) {
    mark("colour header");
    u32s({0x80808080, 1, static_cast<std::uint32_t>(list.size())});
    for (const auto& b : list) {
      mark("colour block");
      u32s({1, 2, 1, b.start, b.end, b.from, 0, b.to, 0});
    }
  }
  void table(const IdTable& t, const std::string& label) {
    u32(static_cast<std::uint32_t>(t.entries.size()));
    for (std::size_t n = 0; n < t.entries.size(); ++n) {
      if (n == 1) mark(label);
      id(t.entries[n].id);
      u32(t.entries[n].reference);
    }
  }
  void positions(const IdTable& t, const std::vector<TableCue>& cues) {
    mark("position header");
    u32s({0x80808080, 2, 1});
    table(t, "position entry");
    u32(static_cast<std::uint32_t>(cues.size()));
    for (const auto& c : cues) {
      mark("position cue");
      u32s({1, 1, c.time, 1, c.reference});
    }
  }
  void strobes(const std::vector<StrobeBlock>& list) {
    mark("strobe header");
    u32s({0x80808080, 1, static_cast<std::uint32_t>(list.size())});
    for (const auto& b : list) {
      mark("strobe block");
      u32s({1, 1, 1, b.start, b.end});
      append_f64(out_.bytes, b.from);
      append_f64(out_.bytes, b.to);
    }
  }
  void movements(const std::vector<MovementBlock>& list) {
    mark("movement header");
    u32s({0x80808080, 1, 1, static_cast<std::uint32_t>(list.size())});
    for (const auto& b : list) {
      mark("movement block");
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

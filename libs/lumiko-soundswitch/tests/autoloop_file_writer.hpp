/*
 * Turns an autoloop model into bytes and remembers at which offset each kind of field begins. The
 * encoder calls back for each field it reports, the callback translates the field into a text
 * label, and the map keeps the first offset per label. Tests look the labels up to damage a chosen
 * field, so the label texts here and in their tables must stay the same.
 */
#pragma once

// The reader's tests write autoloop files with the send engine's writer; this
// adds the labels of the fields the corruption tables change, each at the
// first place the writer starts such a field (an id table's entry label at
// its second entry, whose id differs from the first one's).

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch::testing {

// The bytes and the offsets belong together: every offset counts from the start of `bytes` and
// holds only for the model that was written.
struct WrittenAutoloop {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> movement_offsets;  // of the blocks' number fields
  // Also the end of the sections, which lets a test work out where a section lies.
  std::size_t main_start = 0;
  std::size_t main_end = 0;  // just past the u16 after the length in bars
  // Where each kind of field first begins, by a short label.
  std::map<std::string, std::size_t> at;
};

// The switch has no default, so a compiler with that warning on can point out a new field that has
// no label yet. The text after it is reached only for a value outside the enumeration.
inline const char* autoloop_field_label(AutoloopField field) {
  switch (field) {
    case AutoloopField::Section: return "section";
    case AutoloopField::SectionVersion: return "section version";
    case AutoloopField::Track: return "track";
    case AutoloopField::Line: return "line";
    case AutoloopField::Point: return "point";
    case AutoloopField::PointLastByte: return "point last byte";
    case AutoloopField::IntensityBlocksHeader: return "intensity blocks header";
    case AutoloopField::IntensityBlock: return "intensity block";
    case AutoloopField::ColourHeader: return "colour header";
    case AutoloopField::ColourBlock: return "colour block";
    case AutoloopField::PositionHeader: return "position header";
    // Doesn't reach the map, because `write` handles table entries itself and names them after
    // their table.
    case AutoloopField::TableEntry: return "table entry";
    case AutoloopField::PositionCue: return "position cue";
    case AutoloopField::StrobeHeader: return "strobe header";
    case AutoloopField::StrobeBlock: return "strobe block";
    case AutoloopField::PositionBlocksHeader: return "position blocks header";
    case AutoloopField::PositionBlock: return "position block";
    case AutoloopField::MovementHeader: return "movement header";
    case AutoloopField::MovementBlock: return "movement block";
    case AutoloopField::SectionEnd: return "section end";
    case AutoloopField::MainHeader: return "main header";
    case AutoloopField::MainF64: return "main f64";
    case AutoloopField::MainFixed: return "main fixed";
    case AutoloopField::MainBeforePoints: return "main before points";
    case AutoloopField::MainRecords: return "main records";
    case AutoloopField::MainRecordsEnd: return "main records end";
    case AutoloopField::MainAfterStrobes: return "main after strobes";
    case AutoloopField::AttributeHeader: return "attribute header";
    case AutoloopField::AttributeCue: return "attribute cue";
    case AutoloopField::AttributeCueReference: return "attribute cue reference";
    case AutoloopField::AfterBars: return "after bars";
    case AutoloopField::TwoBytes: return "two bytes";
    case AutoloopField::Sub13Mark: return "sub13 mark";
    case AutoloopField::Sub13List: return "sub13 list";
    case AutoloopField::Footer: return "footer";
    case AutoloopField::FooterHeader: return "footer header";
    case AutoloopField::FooterId: return "footer id";
    case AutoloopField::FooterEnd: return "footer end";
    case AutoloopField::Directory: return "directory";
    case AutoloopField::DirectoryEntry: return "directory entry";
    case AutoloopField::DirectoryEnd: return "directory end";
    case AutoloopField::DirectoryName: return "directory name";
  }
  return "?";
}

class AutoloopWriter {
 public:
  WrittenAutoloop write(const AutoloopFile& file) {
    WrittenAutoloop out;
    // Table entries are reported alike for Positions and attributes, so the callback must remember
    // which table it is in. This works because a table's header is reported before its entries.
    const char* table = "position entry";
    int entries = 0;
    auto encoded = encode_autoloop_file(file, [&](AutoloopField field, std::size_t offset) {
      if (field == AutoloopField::PositionHeader || field == AutoloopField::AttributeHeader) {
        table = field == AutoloopField::PositionHeader ? "position entry" : "attribute entry";
        // Counting starts again at each header. A table with one entry therefore gives no label,
        // and its entry can't be taken for the second one of the table after it.
        entries = 0;
      }
      if (field == AutoloopField::TableEntry) {
        // `emplace` leaves an existing key alone, so the first table with two entries sets the
        // label and later tables don't move it.
        if (++entries == 2) out.at.emplace(table, offset);
        return;
      }
      // Table headers get here too and so have labels of their own.
      out.at.emplace(autoloop_field_label(field), offset);
    });
    // A model the encoder refuses ends the test with the encoder's own message, instead of handing
    // out empty bytes.
    if (!encoded) throw std::runtime_error(send_error_text(encoded.error()));
    out.bytes = std::move(encoded->bytes);
    out.movement_offsets = std::move(encoded->movement_offsets);
    out.main_start = encoded->main_start;
    out.main_end = encoded->main_end;
    return out;
  }
};

// For tests that need the bytes alone; the labels and offsets are dropped.
inline std::vector<std::uint8_t> write_autoloop(const AutoloopFile& file) { return AutoloopWriter().write(file).bytes; }

}  // namespace lumiko::soundswitch::testing

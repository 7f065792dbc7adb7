/*
 * Parses an autoloop file strictly: each field is read in file order and must have an accepted
 * value, and the first one that doesn't ends the parse with an error. The container header comes
 * first, then the venue sections with their tracks, the Main track, and a footer and directory
 * that exist only if the file has movement blocks. The offsets of those blocks are gathered while
 * sections and Main track are read, then checked against the directory, so the reading order can't
 * change. The table lookups at the end turn a cue's reference into the id it stands for.
 */
#include "lumiko/soundswitch/autoloop_file.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "lumiko/soundswitch/container.hpp"

namespace lumiko::soundswitch {
namespace {

// Opens several of the lists below, for tracks and the Main track alike.
constexpr std::uint32_t list_mark = 0x80808080;

// Reads the fields of one autoloop file in order; each reader stops at the
// first field that fails.
class AutoloopReader {
 public:
  // Sequential reading starts at 24, just past the section count at 20, which read() takes
  // directly from the file.
  explicit AutoloopReader(Bytes file) : file_(file), in_(file, 24) {}

  std::expected<AutoloopFile, FormatError> read() {
    if (auto header = check_container_header(file_); !header) return std::unexpected(header.error());
    // These reads are dereferenced without a test and rely on the header check above having
    // passed. The two offsets are only kept here; they are compared once the reader arrives at the
    // footer and the directory.
    footer_offset_ = *read_u32(file_, 8);
    directory_offset_ = *read_u32(file_, 12);
    auto version = read_file_version(file_, {12, 13});
    if (!version) return std::unexpected(version.error());
    AutoloopFile out;
    // Must be set before read_main, which uses it to decide whether the closing lists are present.
    out.sub_version = *version;
    const auto count = read_u32(file_, 20);
    if (!count) return std::unexpected(FormatError::file_ends(20, 4));

    // Tracks of all sections together; a version 13 file ends its Main track with one empty list
    // for each.
    std::size_t tracks = 0;
    std::set<Guid> seen;
    for (std::uint32_t s = 0; s < *count; ++s) {
      const std::size_t section_at = in_.position();
      auto section = read_section();
      if (!section) return std::unexpected(section.error());
      // The error points at the start of the repeated section, hence the position saved before
      // reading it.
      if (!seen.insert(section->venue).second) {
        return std::unexpected(FormatError::bad_field(section_at, "a second section for a venue"));
      }
      tracks += section->tracks.size();
      out.sections.push_back(std::move(*section));
    }
    if (auto main = read_main(out, tracks); !main) return std::unexpected(main.error());
    if (auto tail = read_footer_and_directory(); !tail) return std::unexpected(tail.error());
    if (auto done = in_.finish(); !done) return std::unexpected(done.error());
    return out;
  }

 private:
  using Void = std::expected<void, FormatError>;

  static std::unexpected<FormatError> bad(std::size_t at, std::string_view field) {
    return std::unexpected(FormatError::bad_field(at, field));
  }

  // Expects the values as consecutive u32 and stops at the first that differs. All of them share
  // one field name in the error.
  Void marks(std::initializer_list<std::uint32_t> values, std::string_view field) {
    for (std::uint32_t v : values) {
      if (auto ok = in_.expect_u32(v, field); !ok) return ok;
    }
    return {};
  }

  std::expected<std::uint32_t, FormatError> u32() { return in_.u32(); }

  // Intensity line: header, the kept u32 (returned), the points.
  std::expected<std::uint32_t, FormatError> intensity_line(std::vector<LevelPoint>& points) {
    if (auto ok = marks({4, 1, 1}, "an intensity line's header"); !ok) return std::unexpected(ok.error());
    auto kept = u32();
    if (!kept) return kept;
    auto count = u32();
    if (!count) return count;
    // Nothing is reserved from the count. One that is too large for the file ends in a failed
    // read, after no more points than the bytes could hold.
    for (std::uint32_t n = 0; n < *count; ++n) {
      if (auto ok = in_.expect_u32(2, "a point's version"); !ok) return std::unexpected(ok.error());
      auto time = u32();
      if (!time) return time;
      const std::size_t again_at = in_.position();
      auto again = u32();
      if (!again) return again;
      if (*again != *time) return bad(again_at, "a point's second time");
      auto level = u32();
      if (!level) return level;
      const std::size_t last_at = in_.position();
      auto last = in_.u8();
      if (!last) return std::unexpected(last.error());
      if (*last != 0) return bad(last_at, "a point's last byte");
      points.push_back({*time, *level});
    }
    return *kept;
  }

  // Reads the count and its 16-byte elements: two ones, the start and the end. The list's own
  // header differs between intensity and position blocks, so the caller reads it first.
  Void span_list(std::vector<TimeSpan>& spans, std::string_view element) {
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      if (auto ok = marks({1, 1}, element); !ok) return ok;
      auto start = u32();
      if (!start) return std::unexpected(start.error());
      auto end = u32();
      if (!end) return std::unexpected(end.error());
      spans.push_back({*start, *end});
    }
    return {};
  }

  // A block is nine u32, 36 bytes: 1, 2, 1, start, end, first colour, 0, second colour, 0.
  Void colour_blocks(std::vector<ColourBlock>& blocks) {
    if (auto ok = marks({list_mark, 1}, "the colour blocks' header"); !ok) return ok;
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      if (auto ok = marks({1, 2, 1}, "a colour block's header"); !ok) return ok;
      ColourBlock block;
      // The three fields are adjacent in the file, and the array's order is the file's order.
      for (std::uint32_t* field : {&block.start, &block.end, &block.from}) {
        auto v = u32();
        if (!v) return std::unexpected(v.error());
        *field = *v;
      }
      if (auto ok = in_.expect_u32(0, "the u32 after a colour block's first colour"); !ok) return ok;
      auto to = u32();
      if (!to) return std::unexpected(to.error());
      block.to = *to;
      if (auto ok = in_.expect_u32(0, "the u32 after a colour block's second colour"); !ok) return ok;
      blocks.push_back(block);
    }
    return {};
  }

  // A block is 36 bytes: three ones, the start and end as u32, then two f64.
  Void strobe_blocks(std::vector<StrobeBlock>& blocks) {
    if (auto ok = marks({list_mark, 1}, "the strobe blocks' header"); !ok) return ok;
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      if (auto ok = marks({1, 1, 1}, "a strobe block's header"); !ok) return ok;
      auto start = u32();
      if (!start) return std::unexpected(start.error());
      auto end = u32();
      if (!end) return std::unexpected(end.error());
      auto from = in_.f64();
      if (!from) return std::unexpected(from.error());
      auto to = in_.f64();
      if (!to) return std::unexpected(to.error());
      blocks.push_back({*start, *end, *from, *to});
    }
    return {};
  }

  // A block is 69 bytes. From its start, the four f64 are at 8, Reverse at 40, the start and end
  // at 45 and 49, the number at 53, the shape at 57 and the own offset at 65. Reverse is a single
  // byte, so the fields after it aren't aligned to 4.
  Void movement_blocks(std::vector<MovementBlock>& blocks) {
    if (auto ok = marks({list_mark, 1, 1}, "the movement blocks' header"); !ok) return ok;
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      const std::size_t block_at = in_.position();
      if (auto ok = marks({0, 2}, "a movement block's header"); !ok) return ok;
      MovementBlock block;
      // The file stores both speeds before both sizes, and the array follows that order.
      for (double* field : {&block.speed[0], &block.speed[1], &block.size_from, &block.size_to}) {
        auto v = in_.f64();
        if (!v) return std::unexpected(v.error());
        *field = *v;
      }
      const std::size_t reverse_at = in_.position();
      auto reverse = in_.u8();
      if (!reverse) return std::unexpected(reverse.error());
      // Checked before it becomes a bool, which would otherwise turn every value above 1 into
      // false.
      if (*reverse > 1) return bad(reverse_at, "a movement block's Reverse");
      block.reverse = *reverse == 1;
      if (auto ok = in_.expect_u32(1, "the u32 after a movement block's Reverse"); !ok) return ok;
      auto start = u32();
      if (!start) return std::unexpected(start.error());
      auto end = u32();
      if (!end) return std::unexpected(end.error());
      block.start = *start;
      block.end = *end;
      const std::size_t number_at = in_.position();
      auto number = u32();
      if (!number) return std::unexpected(number.error());
      // Pushed before the comparison so that the size is this block's number, counted from 1. The
      // offset saved is that of the number field, which the directory must repeat.
      movement_offsets_.push_back(number_at);
      // Numbers run on through all sections and into the Main track, with the top bit set: the
      // first block holds 0x80000001 and the third 0x80000003.
      if (*number != (0x80000000u | static_cast<std::uint32_t>(movement_offsets_.size()))) {
        return bad(number_at, "a movement block's number in the file");
      }
      const std::size_t shape_at = in_.position();
      auto shape = u32();
      if (!shape) return std::unexpected(shape.error());
      if (*shape > 9) return bad(shape_at, "a movement block's shape");
      block.shape = *shape;
      if (auto ok = in_.expect_u32(1, "the u32 after a movement block's shape"); !ok) return ok;
      const std::size_t own_at = in_.position();
      auto own = u32();
      if (!own) return std::unexpected(own.error());
      // The stored value is the offset of the block's shape, not of its start. A block at 1000
      // stores 1057, in the field at 1065.
      if (*own != block_at + 57) {
        return std::unexpected(FormatError::bad_pointer(own_at, "a movement block's own offset"));
      }
      blocks.push_back(block);
    }
    return {};
  }

  // Fills `references` with the table's references for the cue checks.
  Void id_table(IdTable& table, std::string_view repeat, std::unordered_set<std::uint32_t>& references) {
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    std::set<Guid> ids;
    for (std::uint32_t n = 0; n < *count; ++n) {
      const std::size_t entry_at = in_.position();
      auto id = in_.bytes(16);
      if (!id) return std::unexpected(id.error());
      TableEntry entry;
      std::copy(id->begin(), id->end(), entry.id.begin());
      auto reference = u32();
      if (!reference) return std::unexpected(reference.error());
      entry.reference = *reference;
      if (!references.insert(entry.reference).second || !ids.insert(entry.id).second) return bad(entry_at, repeat);
      table.entries.push_back(entry);
    }
    return {};
  }

  // The table has to be read before the cues, since each cue's reference must be one of its
  // entries. An unused entry is accepted.
  Void positions(IdTable& table, std::vector<TableCue>& cues) {
    if (auto ok = marks({list_mark, 2, 1}, "the Position table's header"); !ok) return ok;
    // Local to the call, because references are only meaningful within one table; another track
    // may use the same numbers for other Positions.
    std::unordered_set<std::uint32_t> references;
    if (auto ok = id_table(table, "a Position listed twice in a track's table", references); !ok) return ok;
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      if (auto ok = marks({1, 1}, "a position cue's header"); !ok) return ok;
      auto time = u32();
      if (!time) return std::unexpected(time.error());
      if (auto ok = in_.expect_u32(1, "the u32 after a position cue's time"); !ok) return ok;
      const std::size_t reference_at = in_.position();
      auto reference = u32();
      if (!reference) return std::unexpected(reference.error());
      if (!references.contains(*reference)) return bad(reference_at, "a position cue's Position, not in the table");
      cues.push_back({*time, *reference});
    }
    return {};
  }

  // Each list follows the previous one with no offset or length to skip by, so the calls must stay
  // in this order. A list that is misread throws off everything after it.
  std::expected<NodeTrack, FormatError> read_track() {
    const std::size_t track_at = in_.position();
    NodeTrack track;
    auto node = u32();
    if (!node) return std::unexpected(node.error());
    track.node = *node;
    auto kept = intensity_line(track.points);
    if (!kept) return std::unexpected(kept.error());
    // The u32 lies 16 bytes into the track, after the node and the three header values.
    // intensity_line has already read past it, so its offset is worked out from the track's start.
    if (*kept != 0) return bad(track_at + 16, "the u32 before a track's points");
    if (auto ok = marks({0xFFFFFFFF, 1, 1}, "the intensity blocks' header"); !ok) return std::unexpected(ok.error());
    if (auto ok = span_list(track.intensity_blocks, "an intensity block's header"); !ok) {
      return std::unexpected(ok.error());
    }
    auto other = u32();
    if (!other) return std::unexpected(other.error());
    // Stored without a check, as more than one value is accepted here.
    track.kept = *other;
    if (auto ok = colour_blocks(track.colour_blocks); !ok) return std::unexpected(ok.error());
    if (auto ok = positions(track.positions, track.position_cues); !ok) return std::unexpected(ok.error());
    if (auto ok = strobe_blocks(track.strobe_blocks); !ok) return std::unexpected(ok.error());
    if (auto ok = marks({list_mark, 1}, "the position blocks' header"); !ok) return std::unexpected(ok.error());
    if (auto ok = span_list(track.position_blocks, "a position block's header"); !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok = movement_blocks(track.movement_blocks); !ok) return std::unexpected(ok.error());
    return track;
  }

  // The layout is 4, the venue's 16-byte id, 3, the track count, the tracks, then 1 and 0. A
  // section without tracks is valid.
  std::expected<VenueSection, FormatError> read_section() {
    VenueSection section;
    if (auto ok = in_.expect_u32(4, "a section's first u32"); !ok) return std::unexpected(ok.error());
    auto id = in_.bytes(16);
    if (!id) return std::unexpected(id.error());
    std::copy(id->begin(), id->end(), section.venue.begin());
    if (auto ok = in_.expect_u32(3, "a section's version"); !ok) return std::unexpected(ok.error());
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      auto track = read_track();
      if (!track) return std::unexpected(track.error());
      section.tracks.push_back(std::move(*track));
    }
    if (auto ok = marks({1, 0}, "a section's end"); !ok) return std::unexpected(ok.error());
    return section;
  }

  // The argument is the number of tracks in all sections, so this can run only after they have
  // been read. It fills the Main track and the length in bars.
  Void read_main(AutoloopFile& out, std::size_t tracks) {
    MainTrack& main = out.main;
    if (auto ok = marks({1, 1, 1, 0}, "the Main track's header"); !ok) return ok;
    const std::size_t f64_at = in_.position();
    auto hundred = in_.f64();
    if (!hundred) return std::unexpected(hundred.error());
    // The two halves are compared as raw words, so only the exact bit pattern of 100.0 passes:
    // 0x40590000 in the upper word and 0 in the lower. The f64 read above serves to move past the
    // 8 bytes and to detect the file's end.
    if (!u32_is(file_, f64_at, 0) || !u32_is(file_, f64_at + 4, 0x40590000)) {
      return bad(f64_at, "the Main track's f64 100");
    }
    const std::size_t fixed_at = in_.position();
    // Exactly two byte sequences are accepted, and the flag records which one was found.
    auto fixed = in_.bytes(15);
    if (!fixed) return std::unexpected(fixed.error());
    if (std::equal(fixed->begin(), fixed->end(), main_track_fixed_bytes.begin())) {
      main.other_fixed_bytes = false;
    } else if (std::equal(fixed->begin(), fixed->end(), main_track_fixed_bytes_other.begin())) {
      main.other_fixed_bytes = true;
    } else {
      return bad(fixed_at, "the Main track's header");
    }
    if (auto ok = in_.expect_u32(2, "the u32 before the Main track's points"); !ok) return ok;
    auto kept = intensity_line(main.points);
    if (!kept) return std::unexpected(kept.error());
    main.kept = *kept;
    // Each record is four u32 starting with its number, so the six take 96 bytes.
    for (std::uint32_t k = 2; k <= 7; ++k) {
      if (auto ok = marks({k, 1, 0, 0}, "the Main track's six records after its points"); !ok) return ok;
    }
    if (auto ok = marks({0xFFFFFFFF, 0, 0}, "the end of the Main track's six records"); !ok) return ok;
    if (auto ok = colour_blocks(main.colour_blocks); !ok) return ok;
    if (auto ok = positions(main.positions, main.position_cues); !ok) return ok;
    if (auto ok = strobe_blocks(main.strobe_blocks); !ok) return ok;
    // A track has no such u32 between its strobe and movement blocks, which is why it is read here
    // and not in the shared strobe reader.
    if (auto ok = in_.expect_u32(0, "the u32 after the Main track's strobe blocks"); !ok) return ok;
    if (auto ok = movement_blocks(main.movement_blocks); !ok) return ok;
    if (auto ok = marks({1, 0, 0, 1, 1, 0, 1, 1}, "the attribute cues' header"); !ok) return ok;
    std::unordered_set<std::uint32_t> references;
    // Attribute cues use the same table form as Positions, but their cues lack the extra u32 after
    // the time, so positions() can't read them.
    if (auto ok = id_table(main.attributes, "an attribute cue listed twice in the table", references); !ok) return ok;
    auto count = u32();
    if (!count) return std::unexpected(count.error());
    for (std::uint32_t n = 0; n < *count; ++n) {
      if (auto ok = marks({1, 1}, "an attribute cue's header"); !ok) return ok;
      auto time = u32();
      if (!time) return std::unexpected(time.error());
      const std::size_t reference_at = in_.position();
      auto reference = u32();
      if (!reference) return std::unexpected(reference.error());
      if (!references.contains(*reference)) return bad(reference_at, "an attribute cue's id, not in the table");
      main.attribute_cues.push_back({*time, *reference});
    }
    auto bars = u32();
    if (!bars) return std::unexpected(bars.error());
    out.bars = *bars;
    if (auto ok = in_.expect_u32(1, "the u32 after the length in bars"); !ok) return ok;
    const std::size_t two_at = in_.position();
    auto two = in_.u16();
    if (!two) return std::unexpected(two.error());
    if (*two != 0x0100) return bad(two_at, "the two bytes after the length in bars");
    // Version 12 ends before this point. For version 13, sections of 3 and 4 tracks call for 7
    // empty lists of 12 bytes each, 84 bytes after the leading 1.
    if (out.sub_version == 13) {
      if (auto ok = in_.expect_u32(1, "the u32 before the lists that end the Main track"); !ok) return ok;
      for (std::size_t n = 0; n < tracks; ++n) {
        if (auto ok = marks({list_mark, 1, 0}, "an empty list at the Main track's end"); !ok) return ok;
      }
    }
    return {};
  }

  // The footer must start right where the Main track ends, and the directory right after the
  // footer's 30 bytes: a footer at 5000 means a directory at 5030. No gap or padding is accepted.
  Void read_footer_and_directory() {
    // Without movement blocks there is neither footer nor directory, and both header offsets must
    // be 0. Nothing more is read in that case.
    if (movement_offsets_.empty()) {
      if (footer_offset_ != 0 || directory_offset_ != 0) {
        return std::unexpected(
            FormatError::bad_pointer(8, "a footer or a directory in a file with no movement block"));
      }
      return {};
    }
    // The comparison must come before the first footer read, while the reader still stands at the
    // footer's start.
    if (footer_offset_ != in_.position()) {
      return std::unexpected(FormatError::bad_pointer(8, "the container's offset of the footer"));
    }
    const std::size_t first_at = in_.position();
    auto first = in_.u16();
    if (!first) return std::unexpected(first.error());
    if (*first != 1) return bad(first_at, "the footer's first two bytes");
    if (auto ok = marks({1, 0xFFFFFFFF}, "the footer's header"); !ok) return ok;
    const std::size_t id_at = in_.position();
    auto id = in_.bytes(16);
    if (!id) return std::unexpected(id.error());
    if (!std::equal(id->begin(), id->end(), autoloop_footer_id.begin())) return bad(id_at, "the footer's 16 bytes");
    if (auto ok = in_.expect_u32(0, "the footer's end"); !ok) return ok;

    if (directory_offset_ != in_.position()) {
      return std::unexpected(FormatError::bad_pointer(12, "the container's offset of the directory"));
    }
    if (auto ok = in_.expect_u32(1, "the directory's first u32"); !ok) return ok;
    const auto blocks = static_cast<std::uint32_t>(movement_offsets_.size());
    if (auto ok = in_.expect_u32(blocks, "the directory's count of movement blocks"); !ok) return ok;
    // Unsigned subtraction gives the two's complement, so 3 blocks are stored here as 0xFFFFFFFD.
    if (auto ok = in_.expect_u32(0u - blocks, "the directory's count, negative"); !ok) return ok;
    // Entries are 16 bytes each and must come in the order in which the blocks were read. Each
    // offset leads to a block's number field, 53 bytes into the block.
    for (std::size_t offset : movement_offsets_) {
      if (auto ok = in_.expect_u32(1, "a directory entry's first u32"); !ok) return ok;
      const std::size_t offset_at = in_.position();
      auto stored = u32();
      if (!stored) return std::unexpected(stored.error());
      if (*stored != offset) {
        return std::unexpected(FormatError::bad_pointer(offset_at, "a directory entry's offset of a movement block"));
      }
      if (auto ok = marks({12, 0}, "a directory entry's end"); !ok) return ok;
    }
    if (auto ok = marks({1, 0xFFFFFFFF, 7}, "the directory's end"); !ok) return ok;
    const std::size_t name_at = in_.position();
    auto name = in_.bytes(autoloop_directory_name.size());
    if (!name) return std::unexpected(name.error());
    if (!std::equal(name->begin(), name->end(), autoloop_directory_name.begin())) {
      return bad(name_at, "the directory's end");
    }
    return {};
  }

  Bytes file_;
  SequentialReader in_;
  std::uint32_t footer_offset_ = 0;
  std::uint32_t directory_offset_ = 0;
  // Offsets of the number fields of all movement blocks so far, in file order. The size doubles as
  // the running block number, so it must not be cleared between tracks or sections.
  std::vector<std::size_t> movement_offsets_;
};

}  // namespace

// Gives null for a reference that isn't in the table. The pointer leads into entries and is valid
// only until that vector changes or goes away.
const TableEntry* IdTable::find(std::uint32_t reference) const {
  for (const auto& entry : entries) {
    if (entry.reference == reference) return &entry;
  }
  return nullptr;
}

// Looks at cues and not at the Position table, so a track whose table has entries but no cue uses
// them still counts as empty. The node and the kept value don't count either.
bool NodeTrack::empty() const {
  return points.empty() && intensity_blocks.empty() && colour_blocks.empty() && position_cues.empty() &&
         strobe_blocks.empty() && position_blocks.empty() && movement_blocks.empty();
}

// The reader keeps its position and the block offsets as it goes, so each parse needs a fresh one.
std::expected<AutoloopFile, FormatError> parse_autoloop_file(Bytes file) { return AutoloopReader(file).read(); }

// The result runs parallel to the cues: element i belongs to cue i, and it is empty if the table
// lacks that reference. For cues of a parsed file and their own table this doesn't happen, because
// the parser has rejected such references.
std::vector<std::optional<Guid>> ids_for_nodes(const std::vector<TableEntry>& table,
                                               const std::vector<TableCue>& cues) {
  std::vector<std::optional<Guid>> ids;
  ids.reserve(cues.size());
  for (const auto& cue : cues) {
    std::optional<Guid> id;
    // The first match wins, which matters only for a table built elsewhere, as a parsed one has no
    // repeated references.
    for (const auto& entry : table) {
      if (entry.reference == cue.reference) {
        id = entry.id;
        break;
      }
    }
    ids.push_back(id);
  }
  return ids;
}

}  // namespace lumiko::soundswitch

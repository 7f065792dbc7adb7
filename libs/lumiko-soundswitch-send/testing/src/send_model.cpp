/*
 * Makes random sends and checks their results. random_send reads the file into a FileView, fills
 * open slots with looks, adds aims and may plant one fault; remember_send then records a
 * successful send, so that a later one can overwrite its slots and reuse its Positions.
 * verify_placement works out from the request what each written range must hold and how long it
 * must be, and builds a Shift from those lengths. With that it compares the raw bytes first and
 * then what the readers find in both files.
 */
#include "lumiko/soundswitch_send_testing/send_model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch::testing {
namespace {

// ---------------------------------------------------------------------------
// The format's tables, worked out from the request alone.

std::size_t utf16_units(std::string_view utf8) {
  // The lead byte gives the length of each character: C3 A9 is one unit, while a four-byte
  // character such as F0 9F 98 80 needs a surrogate pair and counts two. The text must be valid
  // UTF-8, since continuation bytes aren't checked.
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// u32 count, the units, the zero unit.
std::size_t string_bytes(std::string_view text) { return 4 + 2 * (utf16_units(text) + 1); }

// The top byte is always FF, then red, green and blue: {255, 128, 0} gives 0xFFFF8000.
std::uint32_t colour_of(const Rgb& c) {
  return 0xFF000000u | static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

// Stability matters when two entries share a key: they stay in the order of the request, which
// makes the expected list definite.
template <typename T, typename Less>
void sort_stably(std::vector<T>& items, Less less) {
  std::stable_sort(items.begin(), items.end(), less);
}

// The slot record a look becomes: lights by cell, one list per setting; the
// aim's heads and the named positions by cell; attributes by node and
// attribute with the value in all four bytes.
SlotRecord expected_record(const LookToSend& look, const std::optional<Guid>& position) {
  // The slot number stays unset here, because the request's number is used to find the old record
  // and record_as_meant doesn't compare it.
  SlotRecord r;
  r.name = look.name;
  auto lights = look.lights;
  sort_stably(lights, [](const LookLight& a, const LookLight& b) { return a.cell < b.cell; });
  // A light appears only in the lists of the settings it has, so one with just a colour adds
  // nothing to intensity or strobe.
  for (const auto& l : lights)
    if (l.intensity) r.intensity.push_back({l.cell, *l.intensity});
  for (const auto& l : lights)
    if (l.strobe) r.strobe.push_back({l.cell, *l.strobe});
  for (const auto& l : lights)
    if (l.color) r.colour.push_back({l.cell, colour_of(*l.color), 0});
  if (look.aim && position) {
    for (const auto& h : look.aim->heads) r.positions.push_back({h.cell, *position});
  }
  for (const auto& p : look.positions) r.positions.push_back({p.cell, p.position});
  // Sorting comes after both sources are in, since the aim's heads and the named positions share
  // one list ordered by cell.
  sort_stably(r.positions, [](const SlotPosition& a, const SlotPosition& b) { return a.cell < b.cell; });
  // The multiplication repeats the byte: 0x80 becomes 0x80808080.
  for (const auto& a : look.attributes) r.attributes.push_back({a.node, a.attribute, a.value * 0x01010101u});
  sort_stably(r.attributes, [](const SlotAttribute& a, const SlotAttribute& b) {
    return std::pair(a.node, a.attribute) < std::pair(b.node, b.attribute);
  });
  return r;
}

// Two u32 fields, the name and five list counts are always there; entries add 12, 20 or 16 bytes.
// A look named "x" with one intensity takes 8 + 8 + 20 + 12 = 48 bytes.
std::size_t record_bytes(const SlotRecord& r) {
  return 8 + string_bytes(r.name) + 5 * 4 + 12 * (r.intensity.size() + r.strobe.size() + r.colour.size()) +
         20 * r.positions.size() + 16 * r.attributes.size();
}

LookBlock expected_block(const LookToSend& look) {
  LookBlock b;
  // A sent look has the flag 0, where the untouched blocks made by untouched_second_run have 1.
  b.flag = 0;
  for (const auto& m : look.movements) b.movements.push_back({m.cell, m.shape, m.speed, m.size});
  sort_stably(b.movements, [](const SlotMovement& x, const SlotMovement& y) { return x.cell < y.cell; });
  b.fadeIn = look.fadeIn;
  b.fadeOut = look.fadeOut;
  return b;
}

// An empty block takes 25 bytes and two movements make it 25 + 62 = 87; the last 16 are the two
// fades.
std::size_t block_bytes(const LookBlock& b) { return 4 + 1 + 4 + 31 * b.movements.size() + 16; }

// A fine angle is a 16-bit value written twice, a coarse one an 8-bit value written four times.
// For 0.5, fine rounds 32767.5 up to 0x8000 and gives 0x80008000, and coarse rounds 127.5 up to
// 0x80 and gives 0x80808080. Negative input becomes 0; the fraction must not pass 1, or the copies
// would run into each other.
std::uint32_t angle(double fraction, bool fine) {
  const double scale = fine ? 65535 : 255;
  const auto v = static_cast<std::uint32_t>(std::max(0.0, std::round(fraction * scale)));
  return v * (fine ? 0x00010001u : 0x01010101u);
}

// Heads in a Position are ordered by node, unlike the slot record's positions, which go by cell.
std::vector<PositionHead> expected_heads(const std::vector<AimedHead>& heads) {
  std::vector<PositionHead> out;
  for (const auto& h : heads) out.push_back({h.node, angle(h.pan, h.fine), angle(h.tilt, h.fine)});
  sort_stably(out, [](const PositionHead& a, const PositionHead& b) { return a.node < b.node; });
  return out;
}

// Counts a Position that names one venue, which is the only kind a send makes. One head and the
// name "x" give 12 + 16 + 8 + 16 + 4 + 8 + 4 + 16 = 84 bytes.
std::size_t position_bytes(const AimToSend& aim) {
  return 12 + 16 + 8 + 16 * aim.heads.size() + 4 + string_bytes(aim.name) + 4 + 16;
}

// ---------------------------------------------------------------------------
// Comparisons.

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Comparing bits tells 0.0 from -0.0, as an untouched value must keep its exact bytes and not just
// its number.
bool same_levels_bitwise(const std::vector<SlotLevel>& a, const std::vector<SlotLevel>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SlotLevel& x, const SlotLevel& y) {
    return x.cell == y.cell && same_bits(x.value, y.value);
  });
}

// The start and end are left out on purpose: they move with length changes before the record, and
// the caller checks them through Shift::moved.
bool record_unchanged(const SlotRecord& a, const SlotRecord& b) {
  return a.number == b.number && a.name == b.name && same_levels_bitwise(a.intensity, b.intensity) &&
         same_levels_bitwise(a.strobe, b.strobe) && a.colour == b.colour && a.positions == b.positions &&
         a.attributes == b.attributes;
}

bool record_as_meant(const SlotRecord& read, const SlotRecord& meant) {
  return read.name == meant.name && read.intensity == meant.intensity && read.strobe == meant.strobe &&
         read.colour == meant.colour && read.positions == meant.positions && read.attributes == meant.attributes;
}

bool block_unchanged(const LookBlock& a, const LookBlock& b) {
  return a.flag == b.flag && same_bits(a.fadeIn, b.fadeIn) && same_bits(a.fadeOut, b.fadeOut) &&
         std::equal(a.movements.begin(), a.movements.end(), b.movements.begin(), b.movements.end(),
                    [](const SlotMovement& x, const SlotMovement& y) {
                      return x.cell == y.cell && x.shape == y.shape && same_bits(x.speed, y.speed) &&
                             same_bits(x.size, y.size);
                    });
}

// Values a send has written are compared as numbers, so a fade of -0.0 may read back as 0.0;
// block_unchanged is the strict form for blocks nobody sent.
bool block_as_meant(const LookBlock& read, const LookBlock& meant) {
  return read.flag == meant.flag && read.movements == meant.movements && read.fadeIn == meant.fadeIn &&
         read.fadeOut == meant.fadeOut;
}

bool position_unchanged(const PositionRecord& a, const PositionRecord& b) {
  return a.index == b.index && a.venues == b.venues && a.name == b.name && a.colour == b.colour && a.id == b.id;
}

// Old ranges replaced by bytes of a known length.
struct Replacement {
  // Start and end are offsets in the old file, with end just past the last replaced byte; length
  // is what stands there in the new file.
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t length = 0;
};

// Maps an offset of the old file to the new one. With the range 100 to 140 replaced by 60 bytes,
// 100 stays 100, 140 becomes 160, and 120 has no counterpart and gives nothing. The sum runs over
// all ranges, so their order doesn't matter here, but they must not overlap.
class Shift {
 public:
  explicit Shift(std::vector<Replacement> replacements) : r_(std::move(replacements)) {}
  [[nodiscard]] std::optional<std::size_t> operator()(std::size_t old) const {
    std::int64_t shift = 0;
    for (const auto& r : r_) {
      if (r.start < old && old < r.end) return std::nullopt;
      if (r.end <= old) shift += static_cast<std::int64_t>(r.length) - static_cast<std::int64_t>(r.end - r.start);
    }
    return static_cast<std::size_t>(static_cast<std::int64_t>(old) + shift);
  }
  // True when the old range a to b now lies exactly at c to d; false too when either end fell
  // inside a replaced range.
  [[nodiscard]] bool moved(std::size_t a, std::size_t b, std::size_t c, std::size_t d) const {
    const auto x = (*this)(a);
    const auto y = (*this)(b);
    return x && y && *x == c && *y == d;
  }

 private:
  std::vector<Replacement> r_;
};

// The footer at the u32 at 8, the directory 30 bytes on: 1, n, -n, then n
// entries {1, offset, length, 0} naming ranges before the footer. The end of
// the furthest range, or nothing when that doesn't hold.
std::optional<std::size_t> directory_ranges_end(Bytes file) {
  const auto footer = read_u32(file, 8);
  const auto directory = read_u32(file, 12);
  // The additions are done in 64 bits, here and for the entries below, so that large offsets can't
  // wrap round and pass the test.
  if (!footer || !directory || *footer < 16 || std::uint64_t{*footer} + 30 != *directory) return std::nullopt;
  const auto n = read_u32(file, *directory + std::size_t{4});
  // The negated count is the two's complement: 3 entries go with 0xFFFFFFFD.
  if (!n || !u32_is(file, *directory, 1) || !u32_is(file, *directory + std::size_t{8}, 0u - *n)) return std::nullopt;
  if (!fits(file, *directory + std::size_t{12}, 16 * std::size_t{*n})) return std::nullopt;
  // A directory without entries gives 16, the end of the header, so changes are then allowed from
  // there on.
  std::size_t end = 16;
  for (std::size_t e = 0; e < *n; ++e) {
    const std::size_t at = *directory + 12 + 16 * e;
    const auto offset = read_u32(file, at + 4);
    const auto length = read_u32(file, at + 8);
    if (!u32_is(file, at, 1) || !offset || !length || !u32_is(file, at + 12, 0)) return std::nullopt;
    if (*offset < 16 || std::uint64_t{*offset} + *length > *footer) return std::nullopt;
    end = std::max<std::size_t>(end, std::size_t{*offset} + *length);
  }
  return end;
}

std::unexpected<std::string> differs(std::string what) { return std::unexpected(std::move(what)); }

const SlotRecord* slot_numbered(const StaticLookSlots& run, std::uint32_t number) {
  for (const auto& r : run.slots) {
    if (r.number == number) return &r;
  }
  return nullptr;
}

const PositionRecord* position_with_id(const PositionList& list, const Guid& id) {
  for (const auto& r : list.records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Random requests.

struct Target {
  // A venue as the generator sees it. Several nodes can share a cell number: pairs keeps them all
  // for aims and attributes, while cells has one per number for settings that go by cell alone.
  Guid id{};
  std::vector<VenueCell> pairs;      // every (node, cell) of the venue
  std::vector<VenueCell> cells;      // the first pair of each cell number
  // Points into FileView::runs. Map entries stay in place when others are added or the map is
  // moved, so the pointer holds as long as the view lives.
  const StaticLookSlots* run = nullptr;
  std::vector<std::uint32_t> open;   // untouched slots, or the chain's own
  std::vector<std::uint32_t> own;    // the chain's own
};

struct FileView {
  std::vector<Target> targets;  // venues with cells, first per id
  std::map<Guid, StaticLookSlots> runs;
  std::optional<PositionList> positions;
};

FileView read_view(Bytes file, const SendHistory& history) {
  FileView view;
  const auto strings = scan_strings(file);
  const auto venues = find_venues(file, strings);
  const auto lights = read_venue_lights(file, strings, venues);
  std::set<Guid> seen;
  for (std::size_t v = 0; v < venues.size(); ++v) {
    // Slots are found by venue id, so a second venue with the same id would only offer the same
    // slots again.
    if (!seen.insert(venues[v].id).second) continue;
    Target t;
    t.id = venues[v].id;
    for (const auto& light : lights[v].lights) {
      for (const auto& pair : light.cells) {
        t.pairs.push_back(pair);
        if (std::none_of(t.cells.begin(), t.cells.end(), [&](const VenueCell& c) { return c.cell == pair.cell; }))
          t.cells.push_back(pair);
      }
    }
    // Dropping venues without cells lets the code below draw from pairs and cells without testing
    // for empty lists.
    if (t.pairs.empty()) continue;
    if (auto run = read_static_look_slots(file, t.id)) view.runs.emplace(t.id, std::move(*run));
    view.targets.push_back(std::move(t));
  }
  for (auto& t : view.targets) {
    const auto run = view.runs.find(t.id);
    if (run == view.runs.end()) continue;
    t.run = &run->second;
    std::set<std::uint32_t> numbers;
    for (const auto& record : t.run->slots) {
      const std::uint32_t s = record.number;
      // A number is usable only if it has a block in the table, and a repeated number counts once.
      if (s == 0 || s > t.run->table.size() || !numbers.insert(s).second) continue;
      const bool own = history.slots.contains({t.id, s});
      if (own) t.own.push_back(s);
      // The chain's own slots are no longer untouched, so they are let in by the history;
      // random_send marks such looks as replacing.
      if (own || slot_is_untouched(*t.run, s)) t.open.push_back(s);
    }
  }
  if (auto list = read_positions(file)) view.positions = std::move(*list);
  return view;
}

// Wraps the caller's generator by reference, so each draw advances it and the next send differs.
// The number and order of the draws decide the result: a draw added anywhere changes all that
// follows for the same seed.
class Dice {
 public:
  explicit Dice(std::mt19937_64& rng) : rng_(rng) {}
  // For 0 the upper bound n - 1 would wrap to the largest value, so 0 is returned without a draw.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // Two draws in three give an edge: 0, 1, 0.5 or -0.0, which equals 0 but has other bits. The
  // rest are spread from 0 up to 1.
  double fraction() {
    switch (below(6)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 0.5;
      case 3: return -0.0;
      default: return std::uniform_real_distribution<double>(0, 1)(rng_);
    }
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }
  Guid guid() {
    Guid id{};
    for (auto& b : id) b = byte();
    return id;
  }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    std::shuffle(items.begin(), items.end(), rng_);
  }

 private:
  std::mt19937_64& rng_;
};

// Asks for one to three heads and takes at most one node for each cell; when the venue has fewer
// distinct cells than wanted, the aim has fewer heads.
AimToSend random_aim(Dice& dice, const Target& t) {
  AimToSend aim;
  aim.name = name_pool()[dice.below(name_pool().size())];
  aim.color = {dice.byte(), dice.byte(), dice.byte()};
  auto pairs = t.pairs;
  dice.shuffle(pairs);
  std::set<std::uint32_t> cells;
  const std::size_t wanted = 1 + dice.below(std::min<std::size_t>(3, pairs.size()));
  for (const auto& pair : pairs) {
    if (aim.heads.size() == wanted) break;
    if (!cells.insert(pair.cell).second) continue;
    aim.heads.push_back({pair.node, pair.cell, dice.fraction(), dice.fraction(), dice.chance(0.5)});
  }
  return aim;
}

// Picks one of the Positions the chain made in this venue, or null without a draw when it made
// none. The pointer goes into the history and holds until remember_send adds to it.
const SendHistory::MadePosition* made_for(Dice& dice, const SendHistory& history, const Guid& venue) {
  std::vector<const SendHistory::MadePosition*> mine;
  for (const auto& p : history.positions) {
    if (p.venue == venue) mine.push_back(&p);
  }
  return mine.empty() ? nullptr : mine[dice.below(mine.size())];
}

// The id must be new to the file's list and to the other ids of this send, hence the shared set of
// taken ones.
Guid fresh_id(Dice& dice, const FileView& view, std::set<Guid>& taken) {
  while (true) {
    const Guid id = dice.guid();
    if (view.positions && position_with_id(*view.positions, id)) continue;
    if (taken.insert(id).second) return id;
  }
}

LookToSend random_look(Dice& dice, const Target& t, std::uint32_t slot, const FileView& view) {
  LookToSend look;
  look.venue = t.id;
  look.slot = slot;
  look.name = name_pool()[dice.below(name_pool().size())];
  // About a third of the fades are put at an end, 0 or 30, and the others are 30 times a fraction,
  // which often hits an edge itself.
  const auto fade = [&] { return dice.chance(0.3) ? (dice.chance(0.5) ? 0.0 : 30.0) : 30 * dice.fraction(); };
  look.fadeIn = fade();
  look.fadeOut = fade();
  auto cells = t.cells;
  dice.shuffle(cells);
  const std::size_t lights = dice.below(std::min<std::size_t>(6, cells.size()) + 1);
  for (std::size_t i = 0; i < lights; ++i) {
    LookLight light{cells[i].cell, {}, {}, {}};
    // The three bits choose the settings: 5, for instance, gives intensity and strobe without a
    // colour.
    const std::size_t set = 1 + dice.below(7);  // at least one of the three
    if (set & 1) light.intensity = dice.fraction();
    if (set & 2) light.color = Rgb{dice.byte(), dice.byte(), dice.byte()};
    if (set & 4) light.strobe = dice.fraction();
    look.lights.push_back(light);
  }
  // A second shuffle picks the moving cells independently of the lit ones, so the two sets can
  // overlap or not.
  dice.shuffle(cells);
  const std::size_t movements = dice.below(std::min<std::size_t>(3, cells.size()) + 1);
  for (std::size_t i = 0; i < movements; ++i) {
    look.movements.push_back({cells[i].cell, static_cast<std::uint32_t>(dice.below(10)), dice.fraction(),
                              dice.fraction()});
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> attributes;
  const std::size_t wanted = dice.below(4);
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::uint32_t node = t.pairs[dice.below(t.pairs.size())].node;
    const auto attribute = static_cast<std::uint32_t>(1 + dice.below(40));
    // A pair of node and attribute is used once; a repeated draw is dropped, so the look can have
    // fewer attributes than wanted.
    if (attributes.insert({node, attribute}).second) look.attributes.push_back({node, attribute, dice.byte()});
  }
  if (dice.chance(0.35)) look.aim = random_aim(dice, t);

  // Named positions: cells whose node a Position of the file holds in this venue.
  if (view.positions && dice.chance(0.3)) {
    // Each cell gets one Position at most. Cells the look's own aim covers are taken from the
    // start, and each named one is added as it is chosen.
    std::set<std::uint32_t> used;
    if (look.aim) {
      for (const auto& h : look.aim->heads) used.insert(h.cell);
    }
    for (const auto& record : view.positions->records) {
      for (const auto& entry : record.venues) {
        if (entry.venue != t.id) continue;
        for (const auto& head : entry.heads) {
          for (const auto& cell : t.cells) {
            if (cell.node != head.node || used.contains(cell.cell) || !dice.chance(0.5)) continue;
            used.insert(cell.cell);
            look.positions.push_back({cell.cell, record.id});
          }
        }
      }
    }
  }
  // If every draw came out empty, one light at full intensity keeps the look from having no
  // content.
  if (look.lights.empty() && !look.aim && look.positions.empty() && look.movements.empty() &&
      look.attributes.empty())
    look.lights.push_back({t.cells.front().cell, 1.0, {}, {}});
  return look;
}

}  // namespace

const std::vector<std::string>& name_pool() {
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> names = {"Warm wash", "Bühne — Blau", "x", "Drop \xF0\x9F\x8E\x9B", "\xEE\x80\x80 private",
                                      "Strobe 100%"};
    names.push_back(std::string(300, 'a'));                   // 300 units
    std::string emoji;
    for (int i = 0; i < 150; ++i) emoji += "\xF0\x9F\x98\x80";  // 150 × U+1F600: 300 units
    names.push_back(emoji);
    names.push_back(std::string(299, 'b') + "\xC3\xA9");        // 300 units, the last one accented
    std::string mixed = "ab";
    for (int i = 0; i < 149; ++i) mixed += "\xF0\x9F\x8E\xB5";  // 2 + 298 units
    names.push_back(mixed);
    return names;
  }();
  return pool;
}

RandomSend random_send(Bytes venues, const SendHistory& history, std::mt19937_64& rng, bool plant_faults) {
  Dice dice(rng);
  const FileView view = read_view(venues, history);
  RandomSend send;
  std::set<Guid> new_ids;

  std::vector<const Target*> with_slots;
  for (const auto& t : view.targets) {
    if (t.run && !t.open.empty()) with_slots.push_back(&t);
  }

  // Looks, on free slots of venues that have them.
  const std::size_t look_count = with_slots.empty() || dice.chance(0.1) ? 0 : 1 + dice.below(8);
  // Slots are taken off the end of a shuffled copy, so no two looks of a send share one. When a
  // venue runs out, its look is skipped and the send is smaller than look_count.
  std::map<Guid, std::vector<std::uint32_t>> free;
  for (const auto* t : with_slots) {
    free[t->id] = t->open;
    dice.shuffle(free[t->id]);
  }
  for (std::size_t i = 0; i < look_count; ++i) {
    const Target* t = with_slots[dice.below(with_slots.size())];
    auto& slots = free[t->id];
    if (slots.empty()) continue;
    const std::uint32_t slot = slots.back();
    slots.pop_back();
    LookPlacement placement;
    placement.look = random_look(dice, *t, slot, view);
    // Overwriting is allowed only with this flag, so it must be set for exactly those slots the
    // chain has written before.
    placement.replaced = history.slots.contains({t->id, slot});
    if (placement.look.aim) {
      const auto* earlier = dice.chance(0.4) ? made_for(dice, history, t->id) : nullptr;
      if (earlier) {
        // Reusing a Position needs the very aim it was made with, so the look's random aim gives
        // way to the earlier one.
        placement.look.aim = earlier->aim;
        std::set<std::uint32_t> aimed;
        for (const auto& h : earlier->aim.heads) aimed.insert(h.cell);
        // The named positions were chosen around the random aim; the earlier aim may cover other
        // cells, and those must not be named as well.
        std::erase_if(placement.look.positions, [&](const NamedPosition& p) { return aimed.contains(p.cell); });
        placement.position = {PositionChoice::Kind::Reuse, earlier->id};
      } else {
        placement.position = {PositionChoice::Kind::New, fresh_id(dice, view, new_ids)};
      }
    }
    send.looks.push_back(std::move(placement));
  }

  // Aims without looks.
  if (!view.targets.empty() && view.positions && (send.looks.empty() || dice.chance(0.3))) {
    // A send without looks gets one to three aims, one with looks at most two.
    const std::size_t aims = 1 + dice.below(send.looks.empty() ? 3 : 2);
    for (std::size_t i = 0; i < aims; ++i) {
      const Target& t = view.targets[dice.below(view.targets.size())];
      AimPlacement placement;
      placement.venue = t.id;
      const auto* earlier = dice.chance(0.4) ? made_for(dice, history, t.id) : nullptr;
      if (earlier) {
        placement.aim = earlier->aim;
        placement.position = {PositionChoice::Kind::Reuse, earlier->id};
      } else {
        placement.aim = random_aim(dice, t);
        placement.position = {PositionChoice::Kind::New, fresh_id(dice, view, new_ids)};
      }
      send.aims.push_back(std::move(placement));
    }
  }

  if (!plant_faults || !dice.chance(0.2)) return send;

  // One fault, of a kind this send and file allow.
  enum Fault { Taken, UnknownCell, Differs, IdTaken, SlotTwice };
  // A kind is listed only when the send and the file can carry it, so the drawn case below has
  // what it needs.
  std::vector<Fault> kinds;
  if (!send.looks.empty()) {
    kinds.push_back(UnknownCell);
    kinds.push_back(SlotTwice);
  }
  for (const auto* t : with_slots) {
    if (!t->own.empty()) {
      kinds.push_back(Taken);
      break;
    }
  }
  // The planted difference needs a look in a venue where the chain has already made a Position.
  if (std::any_of(send.looks.begin(), send.looks.end(), [&](const LookPlacement& p) {
        return made_for(dice, history, p.look.venue) != nullptr;
      }))
    kinds.push_back(Differs);
  if (view.positions && !view.positions->records.empty() && (!send.looks.empty() || !send.aims.empty()))
    kinds.push_back(IdTaken);
  if (kinds.empty()) return send;

  switch (kinds[dice.below(kinds.size())]) {
    case Taken: {
      for (const auto* t : with_slots) {
        if (t->own.empty()) continue;
        const std::uint32_t slot = t->own[dice.below(t->own.size())];
        // The slot may already be in the send. Leaving that look in would make it a slot sent
        // twice, which is a different error.
        std::erase_if(send.looks, [&](const LookPlacement& p) { return p.look.venue == t->id && p.look.slot == slot; });
        LookPlacement placement;
        placement.look = random_look(dice, *t, slot, view);
        // Without its aim the look needs no Position choice, but it may now be empty; the next
        // line then gives it a light, so that the taken slot is the one fault.
        placement.look.aim.reset();
        if (placement.look.lights.empty()) placement.look.lights.push_back({t->cells.front().cell, 0.25, {}, {}});
        placement.replaced = false;
        send.looks.push_back(std::move(placement));
        send.fault = SendError{send_errors::SlotTaken{slot}};
        break;
      }
      break;
    }
    case UnknownCell: {
      auto& look = send.looks[dice.below(send.looks.size())].look;
      // The highest cell of all the venues is used and not just the look's own, so the planted
      // number exists in none of them.
      std::uint32_t highest = 0;
      for (const auto& t : view.targets) {
        for (const auto& pair : t.pairs) highest = std::max(highest, pair.cell);
      }
      look.lights.push_back({highest + 1000, 0.5, {}, {}});
      send.fault = SendError{send_errors::UnknownCell{highest + 1000}};
      break;
    }
    case Differs: {
      for (auto& placement : send.looks) {
        const auto* earlier = made_for(dice, history, placement.look.venue);
        if (!earlier) continue;
        placement.look.aim = earlier->aim;
        // Flipping the lowest bit of red is the smallest change there is: 200 becomes 201, while
        // the id still names the stored Position.
        placement.look.aim->color[0] ^= 1;
        // With no named positions left, none can share a cell with the new aim and cause another
        // error.
        placement.look.positions.clear();
        placement.position = {PositionChoice::Kind::Reuse, earlier->id};
        send.fault = SendError{send_errors::Check{"Position differs"}};
        break;
      }
      break;
    }
    case IdTaken: {
      const Guid taken = view.positions->records[dice.below(view.positions->records.size())].id;
      // An existing aim only needs its id swapped. Without aims, the last look gets a new one, and
      // the named positions on its cells go.
      if (!send.aims.empty()) {
        send.aims.back().position = {PositionChoice::Kind::New, taken};
      } else {
        auto& placement = send.looks.back();
        const Target* t = nullptr;
        for (const auto& target : view.targets) {
          if (target.id == placement.look.venue) t = &target;
        }
        placement.look.aim = random_aim(dice, *t);
        std::set<std::uint32_t> aimed;
        for (const auto& h : placement.look.aim->heads) aimed.insert(h.cell);
        std::erase_if(placement.look.positions, [&](const NamedPosition& p) { return aimed.contains(p.cell); });
        placement.position = {PositionChoice::Kind::New, taken};
      }
      // Every aim placed before it must be fine; reused Positions are.
      send.fault = SendError{send_errors::Invalid{"new Position id taken"}};
      break;
    }
    case SlotTwice: {
      auto copy = send.looks[dice.below(send.looks.size())];
      // The copy keeps only its slot and settings, so no Position is made or reused twice and the
      // repeated slot remains the one fault.
      copy.look.aim.reset();
      copy.position = {};
      if (copy.look.lights.empty() && copy.look.positions.empty() && copy.look.movements.empty() &&
          copy.look.attributes.empty())
        copy.look.lights.push_back({1, 1.0, {}, {}});  // the duplicate slot is refused before any cell is looked at
      send.looks.push_back(std::move(copy));
      send.fault = SendError{send_errors::Invalid{"a slot twice"}};
      break;
    }
  }
  return send;
}

// Meant for sends that succeeded, as the history decides which slots may be overwritten and which
// ids exist. Reused Positions are skipped because they are in the list from the send that made
// them.
void remember_send(SendHistory& history, const RandomSend& send) {
  for (const auto& placement : send.looks) {
    history.slots.insert({placement.look.venue, placement.look.slot});
    if (placement.look.aim && placement.position.kind == PositionChoice::Kind::New)
      history.positions.push_back({placement.position.id, placement.look.venue, *placement.look.aim});
  }
  for (const auto& placement : send.aims) {
    if (placement.position.kind == PositionChoice::Kind::New)
      history.positions.push_back({placement.position.id, placement.venue, placement.aim});
  }
}

// The order of the checks carries weight: the lengths and raw bytes come first, so the later
// comparisons of what the readers find rest on a Shift known to fit. The first difference ends the
// check.
std::expected<void, std::string> verify_placement(Bytes old_file, const std::vector<LookPlacement>& looks,
                                                  const std::vector<AimPlacement>& aims, const LooksPlaced& result) {
  const Bytes new_file(result.venueFile);
  if (result.looks.size() != looks.size() || result.aims.size() != aims.size())
    return differs("one answer per look and per aim");

  // What each look replaces.
  std::vector<Replacement> replacements;
  std::map<Guid, StaticLookSlots> old_runs;
  struct SentSlot {
    std::size_t look;
    SlotRecord record;
    LookBlock block;
    // Tells the replaced record from another record that has the same number in the same venue.
    std::size_t old_record_start;
  };
  std::map<std::pair<Guid, std::uint32_t>, SentSlot> sent;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const LookToSend& look = looks[i].look;
    if (!old_runs.contains(look.venue)) {
      auto run = read_static_look_slots(old_file, look.venue);
      if (!run) return differs("a look was placed into a venue whose slots don't read");
      old_runs.emplace(look.venue, std::move(*run));
    }
    const StaticLookSlots& run = old_runs.at(look.venue);
    const SlotRecord* old_record = slot_numbered(run, look.slot);
    if (!old_record || look.slot == 0 || look.slot > run.table.size()) return differs("a look without its slot");
    // The table counts from 0 and the slots from 1, so slot 33 has its block at index 32.
    const LookBlock& old_block = run.table[look.slot - 1];
    std::optional<Guid> position;
    if (look.aim) position = looks[i].position.id;
    SentSlot s{i, expected_record(look, position), expected_block(look), old_record->start};
    // A look rewrites two separate places, its slot record and its block in the table, and each
    // can change length by itself.
    replacements.push_back({old_record->start, old_record->end, record_bytes(s.record)});
    replacements.push_back({old_block.start, old_block.end, block_bytes(s.block)});
    // Only the first look for a slot is kept here; a second one gives the same old ranges again
    // and fails the overlap check below.
    sent.emplace(std::pair(look.venue, look.slot), std::move(s));
  }

  // What the aims make.
  struct Made {
    Guid id;
    Guid venue;
    const AimToSend* aim;
    std::uint32_t index;
    std::size_t offset;  // within the new records
    std::size_t length;
  };
  std::vector<Made> made;
  // Looks' aims come before the aims without looks. Indexes and offsets of the made Positions are
  // counted in this order, so it must match the order in which they are written.
  std::vector<std::pair<const AimToSend*, std::pair<Guid, PositionChoice>>> to_place;
  for (const auto& p : looks) {
    if (p.look.aim) to_place.push_back({&*p.look.aim, {p.look.venue, p.position}});
  }
  for (const auto& p : aims) to_place.push_back({&p.aim, {p.venue, p.position}});
  std::optional<PositionList> old_positions;
  if (auto list = read_positions(old_file)) old_positions = std::move(*list);
  std::size_t made_bytes = 0;
  for (const auto& [aim, where] : to_place) {
    const auto& [venue, choice] = where;
    if (!old_positions) return differs("aims placed though the Position list doesn't read");
    // A reused Position writes nothing, so it adds no bytes and takes no index; it only has to be
    // in the old file.
    if (choice.kind == PositionChoice::Kind::Reuse) {
      if (!position_with_id(*old_positions, choice.id)) return differs("a reused Position that isn't there");
      continue;
    }
    // New indexes go on after the old records: with two in the file, the first made one has index
    // 2.
    const auto index = static_cast<std::uint32_t>(old_positions->records.size() + made.size());
    made.push_back({choice.id, venue, aim, index, made_bytes, position_bytes(*aim)});
    made_bytes += made.back().length;
  }
  const std::size_t n = old_positions ? old_positions->records.size() : 0;
  if (!made.empty()) {
    // New records go where the terminator was, followed by the terminator, the count and the order
    // again. Two old Positions and one new give the new record's bytes plus 8 + 12.
    replacements.push_back({old_positions->terminator, old_positions->end, made_bytes + 8 + 4 * (n + made.size())});
  }
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::int64_t total = 0;
  for (std::size_t r = 0; r < replacements.size(); ++r) {
    // Shift and the walk over the gaps both need ranges that are sorted and apart.
    if (r > 0 && replacements[r].start < replacements[r - 1].end) return differs("written ranges overlap");
    total += static_cast<std::int64_t>(replacements[r].length) -
             static_cast<std::int64_t>(replacements[r].end - replacements[r].start);
  }
  const Shift shift(replacements);

  // Bytes outside the written ranges, the header, footer and directory.
  if (static_cast<std::int64_t>(new_file.size()) != static_cast<std::int64_t>(old_file.size()) + total)
    return differs("the new file's length");
  if (old_file.size() < 16 || std::memcmp(old_file.data(), new_file.data(), 8) != 0)
    return differs("the header's first eight bytes");
  // Both offsets must move by the full total, because every change lies before the footer, as is
  // checked further down.
  for (const std::size_t at : {std::size_t{8}, std::size_t{12}}) {
    if (static_cast<std::int64_t>(*read_u32(new_file, at)) != static_cast<std::int64_t>(*read_u32(old_file, at)) + total)
      return differs("a header offset didn't move by the length change");
  }
  // p is the end of the last range handled. Each pass compares the stretch from there to the next
  // range, then jumps over that range, since its content is checked through the readers.
  std::size_t p = 16;
  for (const auto& r : replacements) {
    if (r.start < p) return differs("a change inside the header");
    // This has a value each time: p is 16 or the end of a range, and with the overlaps ruled out
    // it can't lie inside another one.
    const std::size_t at = *shift(p);
    if (std::memcmp(old_file.data() + p, new_file.data() + at, r.start - p) != 0)
      return differs("a byte outside the written ranges");
    p = r.end;
  }
  // The remaining stretch includes the footer and the directory, so both are compared byte for
  // byte at their moved place.
  if (old_file.size() > p && std::memcmp(old_file.data() + p, new_file.data() + *shift(p), old_file.size() - p) != 0)
    return differs("a byte after the last written range");
  const auto directory = directory_ranges_end(old_file);
  if (!directory) return differs("placed though the file's directory doesn't read");
  const std::uint32_t old_footer = *read_u32(old_file, 8);
  // The directory keeps its bytes and with them the old offsets. They stay right only if nothing
  // before the end of its furthest range moves, so each change must lie between that end and the
  // footer.
  if (std::any_of(replacements.begin(), replacements.end(),
                  [&](const Replacement& r) { return r.start < *directory || r.end > old_footer; }))
    return differs("a change before the directory's last range or into the footer");

  // Venues, lights and trees as before.
  const auto old_strings = scan_strings(old_file);
  const auto new_strings = scan_strings(new_file);
  const auto old_venues = find_venues(old_file, old_strings);
  const auto new_venues = find_venues(new_file, new_strings);
  if (old_venues.size() != new_venues.size()) return differs("the number of venues");
  for (std::size_t v = 0; v < old_venues.size(); ++v) {
    const auto& a = old_venues[v];
    const auto& b = new_venues[v];
    if (a.name != b.name || a.id != b.id || !shift.moved(a.start, a.end, b.start, b.end)) return differs("a venue");
  }
  if (read_venue_lights(old_file, old_strings, old_venues) != read_venue_lights(new_file, new_strings, new_venues))
    return differs("the venues' lights");
  for (std::size_t v = 0; v < old_venues.size(); ++v) {
    const auto a = read_light_tree_with_range(old_file, old_venues[v]);
    const auto b = read_light_tree_with_range(new_file, new_venues[v]);
    // A tree that doesn't read is accepted if it fails with the same error in both files; one that
    // reads must have the same nodes at the moved range.
    if (a.has_value() != b.has_value() || (!a && a.error() != b.error()) ||
        (a && (a->nodes != b->nodes || !shift.moved(a->start, a->end, b->start, b->end))))
      return differs("a venue's light tree");
  }

  // Every venue's slots: the sent ones as their looks, the others as before.
  std::set<Guid> ids;
  // The slots belong to an id, so a set keeps venues that share one from being checked twice.
  for (const auto& v : old_venues) ids.insert(v.id);
  for (const auto& id : ids) {
    const auto a = read_static_look_slots(old_file, id);
    const auto b = read_static_look_slots(new_file, id);
    if (a.has_value() != b.has_value()) return differs("whether a venue's slots read");
    if (!a) {
      if (a.error() != b.error()) return differs("a venue's slots fail differently");
      continue;
    }
    if (a->slots.size() != b->slots.size() || a->table.size() != b->table.size() ||
        !shift.moved(a->start, a->end, b->start, b->end))
      return differs("a venue's slot runs");
    for (std::size_t k = 0; k < a->slots.size(); ++k) {
      const SlotRecord& x = a->slots[k];
      const SlotRecord& y = b->slots[k];
      const auto s = sent.find({id, x.number});
      // The start must match as well as the number: a second record with a sent number was not
      // written and has to be unchanged.
      if (s != sent.end() && s->second.old_record_start == x.start) {
        const auto start = shift(x.start);
        // The expected end comes from record_bytes and not from the new file, so a record that
        // reads well but has a wrong length still fails.
        if (!start || y.start != *start || y.end != *start + record_bytes(s->second.record) ||
            !record_as_meant(y, s->second.record))
          return differs("slot " + std::to_string(x.number) + " doesn't read as its look");
        const PlacedLook& placed = result.looks[s->second.look];
        if (placed.slotStart != y.start || placed.slotEnd != y.end) return differs("a look's answered range");
      } else if (!record_unchanged(x, y) || !shift.moved(x.start, x.end, y.start, y.end)) {
        return differs("slot " + std::to_string(x.number) + " changed");
      }
    }
    for (std::size_t k = 0; k < a->table.size(); ++k) {
      const LookBlock& x = a->table[k];
      const LookBlock& y = b->table[k];
      const auto s = sent.find({id, static_cast<std::uint32_t>(k + 1)});
      // Index k stands for slot k + 1, and the table has one block per slot, so here the number
      // alone finds the sent look.
      if (s != sent.end()) {
        const auto start = shift(x.start);
        if (!start || y.start != *start || y.end != *start + block_bytes(s->second.block) ||
            !block_as_meant(y, s->second.block))
          return differs("look block " + std::to_string(k + 1) + " doesn't read as its look");
      } else if (!block_unchanged(x, y) || !shift.moved(x.start, x.end, y.start, y.end)) {
        return differs("look block " + std::to_string(k + 1) + " changed");
      }
    }
  }

  // Positions: the old ones as before, the made ones after them.
  const auto new_positions = read_positions(new_file);
  if (old_positions.has_value() != new_positions.has_value()) return differs("whether the Position list reads");
  if (!old_positions) {
    // A list that can't be read is fine as long as it fails the same way in both files; nothing
    // can have been placed in it then.
    if (read_positions(old_file).error() != new_positions.error()) return differs("the Position list fails differently");
  } else {
    const PositionList& a = *old_positions;
    const PositionList& b = *new_positions;
    if (b.records.size() != n + made.size()) return differs("the number of Positions");
    const auto start = shift(a.start);
    if (!start || *start != b.start) return differs("where the Position list starts");
    for (std::size_t r = 0; r < n; ++r) {
      if (!position_unchanged(a.records[r], b.records[r]) ||
          !shift.moved(a.records[r].start, a.records[r].end, b.records[r].start, b.records[r].end))
        return differs("an existing Position changed");
    }
    // The terminator's old offset is the start of the replaced range, so it maps to where the
    // first made record begins, or to the terminator itself when none was made.
    const auto tail = shift(a.terminator);
    for (std::size_t m = 0; m < made.size(); ++m) {
      const PositionRecord& y = b.records[n + m];
      const Made& meant = made[m];
      const std::size_t at = *tail + meant.offset;
      if (y.index != meant.index || y.id != meant.id || y.name != meant.aim->name ||
          y.colour != colour_of(meant.aim->color) || y.venues.size() != 1 || y.venues[0].venue != meant.venue ||
          y.venues[0].heads != expected_heads(meant.aim->heads) || y.start != at || y.end != at + meant.length)
        return differs("a made Position doesn't read as its aim");
    }
    // The old order, whatever it is, comes first unchanged, and the new indexes follow in the
    // order they were made: 1, 0 becomes 1, 0, 2.
    std::vector<std::uint32_t> order = a.order;
    for (std::size_t m = 0; m < made.size(); ++m) order.push_back(static_cast<std::uint32_t>(n + m));
    if (b.order != order) return differs("the Positions' order");
    if (b.terminator != *tail + made_bytes || b.end != b.terminator + 8 + 4 * (n + made.size()))
      return differs("the Position list's end");
  }
  // Looks an id up in the new file, so the answered range is compared with where the reader finds
  // the record, for made and reused Positions alike.
  const auto placed_at = [&](const Guid& id) -> std::optional<PlacedPosition> {
    if (!new_positions) return std::nullopt;
    const PositionRecord* r = position_with_id(*new_positions, id);
    if (!r) return std::nullopt;
    return PlacedPosition{id, r->start, r->end};
  };
  for (std::size_t i = 0; i < looks.size(); ++i) {
    // A look without an aim must have no Position in its answer, even when it names some by id.
    const std::optional<PlacedPosition> meant = looks[i].look.aim ? placed_at(looks[i].position.id) : std::nullopt;
    if (result.looks[i].position != meant) return differs("a look's answered Position");
  }
  for (std::size_t j = 0; j < aims.size(); ++j) {
    const auto meant = placed_at(aims[j].position.id);
    if (!meant || result.aims[j] != *meant) return differs("an aim's answered Position");
  }

  // Attribute cues as before.
  const auto a = read_attribute_cues(old_file);
  const auto b = read_attribute_cues(new_file);
  // Equal cues and order aren't enough: the list must also lie at its moved range, and a failure
  // to read must be the same one as before.
  if (a.has_value() != b.has_value() || (!a && a.error() != b.error()) ||
      (a && (a->cues != b->cues || a->order != b->order || !shift.moved(a->start, a->end, b->start, b->end))))
    return differs("the attribute cues");
  return {};
}

}  // namespace lumiko::soundswitch::testing

/*
 * Builds altered venues files and project folders for tests. graft_project copies a project's
 * files and writes its venues file through graft_slot_table, which splices an untouched second
 * slot run in behind a venue's run of 32. add_positions fills an empty Positions list, and
 * give_pan_and_tilt renumbers two attributes of one profile. The two functions that change a
 * file's length rebuild it from slices of the old one and move the header's offsets at 8 and 12 by
 * the same difference; the renumbering overwrites in place, so there no offset changes.
 */
#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"

#include "lumiko/soundswitch_send_testing/real_samples.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch_send/look_encoding.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch::testing {
namespace {

namespace fs = std::filesystem;

// The end of the venue's 32-slot run (id, 1, 32, 32 slot records), or 0.
std::size_t first_run_end(Bytes file, const Guid& venue) {
  // A venue's id can occur in several places, so a hit counts only when 1 and 32 follow it and all
  // 32 records read one after the other. Any other hit sends the search on from the next byte.
  const auto* cursor = file.data();
  const auto* const end = file.data() + file.size();
  while (true) {
    const auto* found = std::search(cursor, end, venue.begin(), venue.end());
    if (found == end) return 0;
    cursor = found + 1;
    const auto n = static_cast<std::size_t>(found - file.data());
    if (!u32_is(file, n + 16, 1) || !u32_is(file, n + 20, slots_per_bank)) continue;
    std::size_t at = n + 24;
    std::uint32_t read = 0;
    for (; read < slots_per_bank; ++read) {
      const auto record = read_slot_record(file, at);
      if (!record) break;
      at = record->end;
    }
    if (read == slots_per_bank) return at;
  }
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
  // Trying to open the file first turns one that can't be opened into an error naming the path.
  if (!std::ifstream(path, std::ios::binary)) return std::unexpected("can't read " + path.string());
  return slurp(path);
}

std::expected<void, std::string> write_file(const fs::path& path, Bytes bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a write that fails only at the end still shows
  // in the stream's state.
  out.close();
  if (!out) return std::unexpected("can't write " + path.string());
  return {};
}

}  // namespace

// Lays out the id, the number 2, the records of slots 33 to 128, each named by its own number with
// five empty lists, and then the table of look blocks.
std::vector<std::uint8_t> untouched_second_run(const Guid& venue) {
  std::vector<std::uint8_t> run(venue.begin(), venue.end());
  append_u32(run, 2);
  for (std::uint32_t s = slots_per_bank + 1; s <= static_look_slot_count; ++s) {
    append_u32(run, 5);
    append_u32(run, 1);
    write_utf16_string(run, std::to_string(s));
    for (int list = 0; list < 5; ++list) append_u32(run, 0);
  }
  // The table starts again at slot 1, because it also covers the slots whose records stand in the
  // first run. Each block here takes 4 + 1 + 4 + 16 = 25 bytes.
  for (std::uint32_t s = 1; s <= static_look_slot_count; ++s) {
    append_u32(run, 6);
    run.push_back(1);
    append_u32(run, 0);  // no movements
    append_f64(run, 0);
    append_f64(run, 0);
  }
  return run;
}

// Collects one insert per venue id, then copies the file slice by slice with the new runs between
// the slices. Moving both header offsets by the whole total needs every insert to lie before the
// places they name.
std::expected<GraftedVenues, std::string> graft_slot_table(Bytes venues) {
  if (venues.size() < 16) return std::unexpected("the file has no header");
  struct Insert {
    std::size_t at;
    Guid venue;
  };
  std::vector<Insert> inserts;
  std::set<Guid> seen;
  for (const auto& venue : find_venues(venues, scan_strings(venues))) {
    // An id found twice would otherwise get two runs at the same offset.
    if (!seen.insert(venue.id).second) continue;
    if (read_static_look_slots(venues, venue.id)) continue;  // has its second run already
    if (const auto at = first_run_end(venues, venue.id)) inserts.push_back({at, venue.id});
  }
  if (inserts.empty()) return std::unexpected("no venue has a run of 32 Static Look slots to graft onto");
  // The copy below walks forward through the file with p, so the inserts must be in file order; an
  // earlier offset after a later one would give a reversed range.
  std::sort(inserts.begin(), inserts.end(), [](const Insert& a, const Insert& b) { return a.at < b.at; });

  GraftedVenues grafted;
  std::vector<std::vector<std::uint8_t>> runs;
  std::size_t total = 0;
  for (const auto& insert : inserts) {
    runs.push_back(untouched_second_run(insert.venue));
    total += runs.back().size();
  }
  // The sum is made in 64 bits so that an offset that would pass 0xFFFFFFFF is refused instead of
  // wrapping.
  for (const std::size_t field : {std::size_t{8}, std::size_t{12}}) {
    if (*read_u32(venues, field) + static_cast<std::uint64_t>(total) > 0xFFFFFFFFu)
      return std::unexpected("the header's offsets can't move by the grafted length");
  }
  auto& out = grafted.bytes;
  out.reserve(venues.size() + total);
  out.insert(out.end(), venues.begin(), venues.begin() + 8);
  append_u32(out, static_cast<std::uint32_t>(*read_u32(venues, 8) + total));
  append_u32(out, static_cast<std::uint32_t>(*read_u32(venues, 12) + total));
  std::size_t p = 16;
  for (std::size_t i = 0; i < inserts.size(); ++i) {
    out.insert(out.end(), venues.begin() + static_cast<std::ptrdiff_t>(p),
               venues.begin() + static_cast<std::ptrdiff_t>(inserts[i].at));
    // The size of out before the run is appended is the run's offset in the new file, with the
    // earlier runs already counted.
    grafted.runs.push_back({inserts[i].venue, out.size(), runs[i].size()});
    out.insert(out.end(), runs[i].begin(), runs[i].end());
    p = inserts[i].at;
  }
  out.insert(out.end(), venues.begin() + static_cast<std::ptrdiff_t>(p), venues.end());
  return grafted;
}

// Copies the regular files of the top folder only, then writes the two changed files. A failure on
// the way leaves what was copied so far in the target folder.
std::expected<void, std::string> graft_project(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return std::unexpected("can't make " + to.string() + ": " + ec.message());
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (!entry.is_regular_file()) continue;
    const auto name = entry.path().filename();
    // These two are written below in changed form, so they aren't copied first.
    if (name == "SoundSwitchVenues.bin" || name == ".ssproj") continue;
    fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected("can't copy " + entry.path().string() + ": " + ec.message());
    // The copy takes over the source's mode, so a read-only sample would give a file its owner
    // can't write.
    fs::permissions(to / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  }
  if (ec) return std::unexpected("can't list " + from.string() + ": " + ec.message());

  const auto venues = read_file(from / "SoundSwitchVenues.bin");
  if (!venues) return std::unexpected(venues.error());
  const auto grafted = graft_slot_table(*venues);
  if (!grafted) return std::unexpected(grafted.error());
  if (auto written = write_file(to / "SoundSwitchVenues.bin", grafted->bytes); !written) return written;

  const auto project = read_file(from / ".ssproj");
  if (!project) return std::unexpected(project.error());
  // With exceptions off, text that doesn't parse gives a discarded value, which isn't an object,
  // so the next check covers both cases.
  auto json = nlohmann::ordered_json::parse(project->begin(), project->end(), nullptr, false);
  if (!json.is_object()) return std::unexpected(".ssproj of " + from.string() + " isn't a JSON object");
  // This replaces a whole existing version entry or adds one; the ordered type keeps the other
  // keys in the order they were read.
  json["version"] = {{"build", 0}, {"hotfix", 0}, {"major", 2}, {"minor", 11}};
  const std::string text = json.dump(4);
  return write_file(to / ".ssproj", Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, std::string> give_pan_and_tilt(std::vector<std::uint8_t>& venues, std::string_view profile,
                                                  std::uint32_t pan_of, std::uint32_t tilt_of) {
  // The profile is found by its encoded name, and its stretch runs to the next occurrence of that
  // name or to the end of the file.
  std::vector<std::uint8_t> name;
  write_utf16_string(name, profile);
  const auto at = [&](std::size_t from) {
    return static_cast<std::size_t>(std::search(venues.begin() + static_cast<std::ptrdiff_t>(from), venues.end(),
                                                name.begin(), name.end()) -
                                    venues.begin());
  };
  const std::size_t start = at(0);
  if (start == venues.size()) return std::unexpected("no profile named " + std::string(profile));
  const std::size_t end = at(start + 1);
  // An attribute is the triple 2, number, 1. With pan_of 7, the first 2, 7, 1 in the stretch
  // becomes 2, 3, 1. The pan number is already changed when the tilt search fails.
  for (const auto& [from, to] : {std::pair{pan_of, 3u}, std::pair{tilt_of, 4u}}) {
    // Strings of any length leave no alignment to rely on, so every byte offset is tried.
    std::size_t p = start;
    while (p + 12 <= end && !(u32_is(venues, p, 2) && u32_is(venues, p + 4, from) && u32_is(venues, p + 8, 1))) ++p;
    if (p + 12 > end) return std::unexpected("no attribute " + std::to_string(from) + " in " + std::string(profile));
    for (int k = 0; k < 4; ++k) venues[p + 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(to >> (8 * k));
  }
  return {};
}

// Only the low byte of the index goes in, so ids differ for indexes 0 to 255 and 256 gives the id
// of 0 again.
Guid added_position_id(std::uint32_t index) {
  Guid id{};
  id[0] = 0x9A;
  id[1] = static_cast<std::uint8_t>(index);
  for (std::size_t i = 2; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 11 + 3);
  return id;
}

// Works only on a list without records, since the new indexes count from 0 and everything from the
// terminator to the list's end is replaced.
std::expected<std::vector<std::uint8_t>, std::string> add_positions(Bytes venues, const Guid& venue,
                                                                    const std::vector<VenueCell>& heads,
                                                                    const std::vector<std::string>& names) {
  const auto list = read_positions(venues);
  if (!list) return std::unexpected("the Positions list can't be read");
  if (!list->records.empty()) return std::unexpected("the file has Positions already");
  if (names.empty() || heads.empty()) return std::unexpected("no Position or no head to add");
  const auto n = static_cast<std::uint32_t>(names.size());
  std::vector<std::uint8_t> tail;
  for (std::uint32_t k = 0; k < n; ++k) {
    AimToSend aim{names[k], Rgb{static_cast<std::uint8_t>(40 + 20 * k), 160, 220}, {}};
    // Spreads the heads evenly without touching the ends: three names give pans of 0.25, 0.5 and
    // 0.75 and tilts of 0.75, 0.5 and 0.25.
    const double pan = (k + 1.0) / (n + 1.0);
    for (const auto& head : heads) aim.heads.push_back({head.node, head.cell, pan, 1.0 - pan, true});
    const auto record = encode_position_record(k, venue, aim, added_position_id(k));
    tail.insert(tail.end(), record.begin(), record.end());
  }
  // The list closes with the terminator, the count and the order, here simply 0 to n - 1.
  append_u32(tail, 0xFFFFFFFF);
  append_u32(tail, n);
  for (std::uint32_t k = 0; k < n; ++k) append_u32(tail, k);

  // The old tail goes away, so the offsets move by the difference and not by the new tail's
  // length; signed numbers keep that difference exact.
  const auto removed = static_cast<std::int64_t>(list->end - list->terminator);
  const std::int64_t delta = static_cast<std::int64_t>(tail.size()) - removed;
  std::vector<std::uint8_t> out;
  out.reserve(venues.size() + tail.size());
  out.insert(out.end(), venues.begin(), venues.begin() + 8);
  for (const std::size_t field : {std::size_t{8}, std::size_t{12}}) {
    const std::int64_t moved = static_cast<std::int64_t>(*read_u32(venues, field)) + delta;
    if (moved < 0 || moved > 0xFFFFFFFF) return std::unexpected("the header's offsets can't move by the added length");
    append_u32(out, static_cast<std::uint32_t>(moved));
  }
  out.insert(out.end(), venues.begin() + 16, venues.begin() + static_cast<std::ptrdiff_t>(list->terminator));
  out.insert(out.end(), tail.begin(), tail.end());
  out.insert(out.end(), venues.begin() + static_cast<std::ptrdiff_t>(list->end), venues.end());
  return out;
}

}  // namespace lumiko::soundswitch::testing

/*
 * Derives the names, bank orders and fingerprints of the 128 factory autoloops from a built-in
 * table. Slots run from 1 to 128 and indices from 0 to 127, so slot - 1 is the index throughout.
 * build_factory_catalogue ties the pieces together: it loads each slot's row, gathers the venues
 * the rows mention, excludes those a venues file doesn't hold, and hashes each row without them. A
 * fingerprint therefore depends on the exclusion list as well as on the row.
 */
#include "lumiko/soundswitch/autoloop_identity.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "factory_table.hpp"
#include "sha256.hpp"

namespace lumiko::soundswitch {
namespace {

// Hashed ahead of the data, so a change to this text changes every fingerprint.
constexpr std::string_view fingerprint_text = "lumiko autoloop fingerprint v1";
static_assert(fingerprint_text.size() == 30);

constexpr std::array<std::string_view, 4> bank_names = {"Dynamic", "Upbeat", "Smooth", "Random"};

void ascending(std::vector<std::uint32_t>& out, std::uint32_t from, std::uint32_t to) {
  // Both ends are included. `to` must stay below the largest u32, or the loop would never end.
  for (std::uint32_t i = from; i <= to; ++i) out.push_back(i);
}

bool excluded_id(const std::vector<Guid>& excluded, const Guid& id) {
  return std::find(excluded.begin(), excluded.end(), id) != excluded.end();
}

// The way a venue is introduced in the venues file: u32 4, its id, u32 1.
bool venues_file_holds(Bytes file, const Guid& id) {
  if (file.size() < 24) return false;
  std::array<std::uint8_t, 24> pattern{4, 0, 0, 0};
  std::copy(id.begin(), id.end(), pattern.begin() + 4);
  pattern[20] = 1;
  return std::search(file.begin(), file.end(), pattern.begin(), pattern.end()) != file.end();
}

}  // namespace

std::string_view autoloop_bank_name(std::uint32_t bank) { return bank < bank_names.size() ? bank_names[bank] : ""; }

// Indices below 32 fall into four banks of 8, the rest into banks of 24: 13 / 8 gives bank 1, and
// (100 - 32) / 24 gives bank 2.
std::uint32_t bank_of_index(std::uint32_t index) { return index < 32 ? index / 8 : (index - 32) / 24; }

std::vector<std::uint32_t> default_bank_order(std::uint32_t bank) {
  std::vector<std::uint32_t> order;
  switch (bank) {
    case 0:
      ascending(order, 0, 7);
      ascending(order, 32, 55);
      break;
    case 1:
      order = {8, 10, 12, 9, 11, 13, 14, 15};
      ascending(order, 64, 79);
      ascending(order, 56, 63);
      break;
    case 2:
      order = {20, 21, 22, 23, 16, 17, 18, 19};
      ascending(order, 84, 103);
      ascending(order, 80, 83);
      break;
    case 3:
      ascending(order, 24, 31);
      ascending(order, 104, 127);
      break;
    default:
      break;
  }
  return order;
}

std::optional<std::string> factory_slot_name(std::uint32_t slot) {
  if (slot < 1 || slot > 128) return std::nullopt;
  const std::uint32_t bank = bank_of_index(slot - 1);
  const auto order = default_bank_order(bank);
  // Places count from 1. Slot 57 is index 56 in bank 1, where 8 low indices and then 64 to 79 come
  // first, so it is "Upbeat Autoloop 25".
  const auto place = std::find(order.begin(), order.end(), slot - 1) - order.begin() + 1;
  return std::string(bank_names[bank]) + " Autoloop " + std::to_string(place);
}

std::string autoloop_fingerprint(std::string_view main_digest, const std::vector<SectionDigest>& sections,
                                 const std::vector<Guid>& excluded) {
  Sha256 hash;
  hash.counted(fingerprint_text);
  hash.counted(main_digest);
  for (const auto& [venue, digest] : sections) {
    // An excluded venue adds nothing to the hash, so the result equals that of a row without the
    // section. The order of the remaining sections does count.
    if (excluded_id(excluded, venue)) continue;
    hash.bytes(venue);
    hash.counted(digest);
  }
  return hash.hex();
}

std::optional<FactoryAutoloop> factory_autoloop(std::uint32_t slot) {
  if (slot < 1 || slot > 128) return std::nullopt;
  const factory::Row& row = factory::rows[slot - 1];
  FactoryAutoloop out;
  out.slot = slot;
  out.name = *factory_slot_name(slot);
  out.main_digest = std::string(row.main);
  for (std::size_t i = 0; i < row.section_count && i < row.sections.size(); ++i) {
    const auto& section = row.sections[i];
    if (section.venue >= factory::venue_ids.size()) continue;
    const auto id = parse_guid(factory::venue_ids[section.venue]);
    if (!id) continue;
    out.sections.emplace_back(*id, std::string(section.digest));
  }
  return out;
}

std::vector<Guid> factory_venue_ids() {
  std::vector<Guid> ids;
  for (const auto text : factory::venue_ids) {
    if (const auto id = parse_guid(text)) ids.push_back(*id);
  }
  return ids;
}

FactoryCatalogue build_factory_catalogue(Bytes venues_file) {
  std::vector<FactoryAutoloop> rows;
  std::vector<Guid> venues;
  for (std::uint32_t slot = 1; slot <= 128; ++slot) {
    rows.push_back(*factory_autoloop(slot));
    for (const auto& section : rows.back().sections) venues.push_back(section.first);
  }
  std::sort(venues.begin(), venues.end());
  // unique drops only equal neighbours, hence the sort. A venue shared by many rows is then looked
  // up once.
  venues.erase(std::unique(venues.begin(), venues.end()), venues.end());
  FactoryCatalogue catalogue;
  for (const auto& id : venues) {
    if (!venues_file_holds(venues_file, id)) catalogue.excluded_venues.push_back(id);
  }
  // A second pass, because the exclusion list must be complete before the first row is hashed.
  // Entry i of both vectors belongs to slot i + 1.
  for (const auto& row : rows) {
    catalogue.fingerprints.push_back(autoloop_fingerprint(row.main_digest, row.sections, catalogue.excluded_venues));
    catalogue.names.push_back(row.name);
  }
  return catalogue;
}

}  // namespace lumiko::soundswitch

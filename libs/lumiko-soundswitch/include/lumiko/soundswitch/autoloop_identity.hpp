#pragma once

// What tells autoloops apart independently of a project: the banks' default
// order, the names SoundSwitch gives the autoloops it ships, the autoloop
// fingerprint and the table of SoundSwitch's factory autoloops.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"

namespace lumiko::soundswitch {

// "Dynamic", "Upbeat", "Smooth", "Random"; empty for another number.
[[nodiscard]] std::string_view autoloop_bank_name(std::uint32_t bank);

// 0..3 for a record index 0..127.
[[nodiscard]] std::uint32_t bank_of_index(std::uint32_t index);

// The 32 record indices of a bank in the order of its places 1 to 32, as
// SoundSwitch lays them out in a new project; empty for another bank.
[[nodiscard]] std::vector<std::uint32_t> default_bank_order(std::uint32_t bank);

// "{bank} Autoloop {place}" for slots 1 to 128.
[[nodiscard]] std::optional<std::string> factory_slot_name(std::uint32_t slot);

// A venue section's digest, keyed by the venue's id.
using SectionDigest = std::pair<Guid, std::string>;

// The fingerprint of an autoloop from its Main track digest and its section
// digests (in ascending id order), leaving out the sections of `excluded`
// venues. 64 lowercase hexadecimal digits.
[[nodiscard]] std::string autoloop_fingerprint(std::string_view main_digest, const std::vector<SectionDigest>& sections,
                                               const std::vector<Guid>& excluded);

// The autoloop SoundSwitch ships in a slot, by its digests.
struct FactoryAutoloop {
  std::uint32_t slot = 0;
  std::string name;
  std::string main_digest;
  std::vector<SectionDigest> sections;  // ascending venue id
};

[[nodiscard]] std::optional<FactoryAutoloop> factory_autoloop(std::uint32_t slot);

// The three venues of SoundSwitch's shipped autoloop files, ascending.
[[nodiscard]] std::vector<Guid> factory_venue_ids();

// The factory table seen from one project.
struct FactoryCatalogue {
  std::vector<Guid> excluded_venues;     // factory venues the project lacks, ascending
  std::vector<std::string> fingerprints;  // slot s at s - 1
  std::vector<std::string> names;         // slot s at s - 1
};

[[nodiscard]] FactoryCatalogue build_factory_catalogue(Bytes venues_file);

}  // namespace lumiko::soundswitch

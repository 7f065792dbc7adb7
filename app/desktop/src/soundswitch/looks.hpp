#pragma once
// The Static Look slots of a venue, with the ones that hold the program's own
// unchanged looks.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko {

struct OwnLookSlot {
  std::uint32_t slot = 0;
  std::optional<std::string> fingerprint;
  friend bool operator==(const OwnLookSlot&, const OwnLookSlot&) = default;
};

// From a fresh read of the project: the venue's slots that hold, unchanged,
// the look the program last sent there (per the project's send log, whose
// send folder this makes when missing).
std::expected<std::vector<OwnLookSlot>, soundswitch::SendError> own_look_slots(std::string_view path,
                                                                               const soundswitch::Guid& venue,
                                                                               const std::filesystem::path& backups);

}  // namespace lumiko

#pragma once

// The failed results the send engine's steps return, made in one place.

#include <expected>
#include <string>
#include <utility>

#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch::detail {

inline std::unexpected<SendError> fail(SendError error) { return std::unexpected(std::move(error)); }

// A request that asks for something that cannot be sent.
inline std::unexpected<SendError> invalid(std::string text) { return fail({send_errors::Invalid{std::move(text)}}); }

// A check of what was built or written that did not hold.
inline std::unexpected<SendError> check_failed(std::string text) {
  return fail({send_errors::Check{std::move(text)}});
}

// The venues file could not be read or changed as needed.
inline std::unexpected<SendError> venue_file(VenueFileError error) { return fail({send_errors::VenueFile{error}}); }

}  // namespace lumiko::soundswitch::detail

#pragma once

// The send folder of a project: where the send log and the backups of the
// program's sends into that project lie, under the backups folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

inline constexpr std::string_view backups_folder_name = "soundswitch-backups";

// SHA-256 as 64 lowercase hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// "{venue id}-{h}" when the project's id is a GUID text, else "path-{h}"; h
// is the first 12 digits of the SHA-256 of the project folder's path text.
[[nodiscard]] std::string send_folder_name(const Project& project);

// The project's send folder inside `backups`, made (with its parents) when
// missing. Io when the write guard refuses it or it cannot be made.
[[nodiscard]] std::expected<std::filesystem::path, SendError> send_folder(const std::filesystem::path& backups,
                                                                          const Project& project);

// The slot digest of slot `number`: SHA-256 over its slot record followed by
// its look block; the empty text when either is missing.
[[nodiscard]] std::string slot_bytes(Bytes venues, const StaticLookSlots& slots, std::uint32_t number);

// Whether slot `number` holds, unchanged, the look the program last sent
// there: not untouched, and its digest equals the log's newest look for it.
[[nodiscard]] bool slot_is_free_for_look(Bytes venues, const StaticLookSlots& slots, const SendLog& log,
                                         const Guid& venue, std::uint32_t number);

}  // namespace lumiko::soundswitch

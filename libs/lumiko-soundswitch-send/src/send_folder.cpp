#include "lumiko/soundswitch_send/send_folder.hpp"

#include <openssl/evp.h>

#include <array>
#include <system_error>

#include "lumiko/core/write_guard.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"

namespace lumiko::soundswitch {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string send_folder_name(const Project& project) {
  const std::string h = sha256_hex(core::path_text(project.folder)).substr(0, 12);
  if (project.id) {
    if (const auto id = parse_guid(*project.id)) return guid_text(*id) + "-" + h;
  }
  return "path-" + h;
}

std::expected<std::filesystem::path, SendError> send_folder(const std::filesystem::path& backups,
                                                            const Project& project) {
  const auto folder = backups / send_folder_name(project);
  if (auto guarded = core::guard_write_path(folder); !guarded)
    return std::unexpected(SendError{send_errors::Io{folder, guarded.error()}});
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(SendError{send_errors::Io{folder, core::os_error(ec)}});
  return folder;
}

std::string slot_bytes(Bytes venues, const StaticLookSlots& slots, std::uint32_t number) {
  if (number == 0 || slots.table.size() < number) return {};
  const SlotRecord* record = nullptr;
  for (const auto& s : slots.slots) {
    if (s.number == number) {
      record = &s;
      break;
    }
  }
  if (!record) return {};
  const LookBlock& block = slots.table[number - 1];
  if (record->end > venues.size() || block.end > venues.size() || record->start > record->end ||
      block.start > block.end)
    return {};
  std::vector<std::uint8_t> bytes(venues.begin() + static_cast<std::ptrdiff_t>(record->start),
                                  venues.begin() + static_cast<std::ptrdiff_t>(record->end));
  bytes.insert(bytes.end(), venues.begin() + static_cast<std::ptrdiff_t>(block.start),
               venues.begin() + static_cast<std::ptrdiff_t>(block.end));
  return sha256_hex(bytes);
}

bool slot_is_free_for_look(Bytes venues, const StaticLookSlots& slots, const SendLog& log, const Guid& venue,
                           std::uint32_t number) {
  if (slot_is_untouched(slots, number)) return false;
  const LookEntry* look = last_look_sent(log, venue, number);
  return look && slot_bytes(venues, slots, number) == look->slot_sha256;
}

}  // namespace lumiko::soundswitch

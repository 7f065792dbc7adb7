/*
 * Checks the 16-byte header of a container and reads the fields after it one by one. A
 * SequentialReader holds one position that moves only past what was read in full, so an error can
 * name the offset of the field that failed. The number and byte reads ask need for room first,
 * then take the value and step on. A caller that expects nothing more ends with finish, which
 * refuses leftover bytes.
 */
#include "lumiko/soundswitch/container.hpp"

#include <algorithm>

#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch {

std::expected<ContainerHeader, FormatError> check_container_header(Bytes file) {
  const auto magic = read_u32(file, 0);
  // A file too short for these four bytes is reported as not SoundSwitch, rather than as one that
  // ends early.
  if (!magic || *magic != container_magic) return std::unexpected(FormatError::not_soundswitch());
  const auto version = read_u32(file, 4);
  if (!version) return std::unexpected(FormatError::file_ends(4, 4));
  if (*version != container_version) return std::unexpected(FormatError::bad_field(4, container_version_field));
  const auto footer = read_u32(file, 8);
  if (!footer) return std::unexpected(FormatError::file_ends(8, 4));
  const auto directory = read_u32(file, 12);
  if (!directory) return std::unexpected(FormatError::file_ends(12, 4));
  // The last two words are handed on unjudged; whether they may be zero or must point somewhere is
  // up to the caller.
  return ContainerHeader{*magic, *version, *footer, *directory};
}

std::expected<std::uint32_t, FormatError> read_file_version(Bytes file, std::initializer_list<std::uint32_t> known) {
  // The version is the first u32 after the header, at offset 16. Each caller passes the versions
  // it can read.
  const auto version = read_u32(file, 16);
  if (!version) return std::unexpected(FormatError::file_ends(16, 4));
  if (std::find(known.begin(), known.end(), *version) == known.end()) {
    return std::unexpected(FormatError::unknown_version(*version, 16));
  }
  return *version;
}

std::expected<void, FormatError> SequentialReader::need(std::size_t width) const {
  if (!fits(data_, position_, width)) return std::unexpected(FormatError::file_ends(position_, width));
  return {};
}

std::expected<std::uint8_t, FormatError> SequentialReader::u8() {
  if (auto room = need(1); !room) return std::unexpected(room.error());
  return data_[position_++];
}

std::expected<std::uint16_t, FormatError> SequentialReader::u16() {
  if (auto room = need(2); !room) return std::unexpected(room.error());
  // need has proved that the bytes are there, so the optional can be dereferenced; the wider reads
  // below rely on the same.
  const auto value = *read_u16(data_, position_);
  position_ += 2;
  return value;
}

std::expected<std::uint32_t, FormatError> SequentialReader::u32() {
  if (auto room = need(4); !room) return std::unexpected(room.error());
  const auto value = *read_u32(data_, position_);
  position_ += 4;
  return value;
}

std::expected<double, FormatError> SequentialReader::f64() {
  if (auto room = need(8); !room) return std::unexpected(room.error());
  const auto value = *read_f64(data_, position_);
  position_ += 8;
  return value;
}

std::expected<Bytes, FormatError> SequentialReader::bytes(std::size_t count) {
  if (auto room = need(count); !room) return std::unexpected(room.error());
  // This is a view into the reader's data, not a copy, so it must not outlive the file's buffer.
  const auto value = data_.subspan(position_, count);
  position_ += count;
  return value;
}

std::expected<void, FormatError> SequentialReader::expect_u32(std::uint32_t value, std::string_view field) {
  // Saved first, because u32() moves on even when the value turns out to be the wrong one.
  const std::size_t at = position_;
  const auto found = u32();
  if (!found) return std::unexpected(found.error());
  if (*found != value) return std::unexpected(FormatError::bad_field(at, field));
  return {};
}

std::expected<std::string, FormatError> SequentialReader::string(std::string_view field) {
  const std::size_t at = position_;
  const auto count = read_u32(data_, at);
  if (!count) return std::unexpected(FormatError::file_ends(at, 4));
  // A count the format refuses is a bad string, not a short file.
  if (*count >= 1 && *count <= max_string_units) {
    // The count is in UTF-16 units of two bytes: 5 units need 10 bytes after the 4-byte count.
    const std::size_t units = 2 * static_cast<std::size_t>(*count);
    if (!fits(data_, at + 4, units)) return std::unexpected(FormatError::file_ends(at + 4, units));
  }
  auto read = read_utf16_string(data_, at);
  // Room for an accepted count is already proved, so a failure here lies in the string itself and
  // is reported at its start.
  if (!read) return std::unexpected(FormatError::bad_field(at, field));
  position_ = read->end;
  return std::move(read->text);
}

std::expected<void, FormatError> SequentialReader::finish() const {
  if (position_ < data_.size()) return std::unexpected(FormatError::left_over(position_));
  return {};
}

}  // namespace lumiko::soundswitch

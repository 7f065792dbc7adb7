#include "lumiko/core/gdtf_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lumiko/core/unicode_text.hpp"
#include "internal.hpp"

namespace lumiko::core {
namespace {

constexpr std::string_view kDescription = "description.xml";
using detail::kByteOrderMark;

GdtfFileError damaged(std::string detail) { return {GdtfFileError::Kind::Damaged, std::move(detail)}; }
GdtfFileError failure(GdtfFileError::Kind kind) { return {kind, {}}; }

// An archive that can't be opened, in the words of the kind of fault.
GdtfFileError open_failure(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  switch (code) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_EOF:
    case ZIP_ER_TELL:
      return damaged("i/o error");
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return damaged("unsupported Zip archive: " + std::string(zip_error_strerror(error)));
    default:
      return damaged("invalid Zip archive: " + std::string(zip_error_strerror(error)));
  }
}

// "description.xml" at the root, ASCII letters in any case; other bytes as they are.
bool is_description_name(std::string_view name) {
  if (name.size() != kDescription.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDescription[i]) return false;
  }
  return true;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Takes over `source` on every path.
std::expected<std::string, GdtfFileError> read_from_source(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    GdtfFileError out = open_failure(&error);
    zip_error_fini(&error);
    return std::unexpected(out);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  zip_int64_t index = -1;
  for (zip_int64_t i = 0; i < count && index < 0; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name && is_description_name(name)) index = i;
  }
  if (index < 0) return std::unexpected(failure(GdtfFileError::Kind::NoDescription));
  const auto entry = static_cast<zip_uint64_t>(index);

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), entry, 0, &stat) != 0) {
    return std::unexpected(damaged("invalid Zip archive: " + std::string(zip_strerror(archive.get()))));
  }
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(failure(GdtfFileError::Kind::Unsupported));
  }
  // Find the entry's data through its local header before judging the entry.
  {
    std::unique_ptr<zip_file_t, EntryCloser> raw(zip_fopen_index(archive.get(), entry, ZIP_FL_COMPRESSED));
    if (!raw) return std::unexpected(damaged("invalid Zip archive: " + std::string(zip_strerror(archive.get()))));
  }
  if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return std::unexpected(failure(GdtfFileError::Kind::Unsupported));
  }
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kGdtfDescriptionLimit) {
    return std::unexpected(failure(GdtfFileError::Kind::DescriptionTooBig));
  }

  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive.get(), entry, 0));
  if (!file) return std::unexpected(damaged(std::string(zip_strerror(archive.get()))));
  std::string text;
  std::array<char, 65536> buffer;
  while (text.size() <= kGdtfDescriptionLimit) {
    const std::uint64_t room = kGdtfDescriptionLimit + 1 - text.size();
    const zip_int64_t got =
        zip_fread(file.get(), buffer.data(), room < buffer.size() ? room : static_cast<std::uint64_t>(buffer.size()));
    if (got < 0) return std::unexpected(damaged(std::string(zip_file_strerror(file.get()))));
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (text.size() > kGdtfDescriptionLimit) return std::unexpected(failure(GdtfFileError::Kind::DescriptionTooBig));
  if (!is_valid_utf8(text)) return std::unexpected(damaged("its description isn't UTF-8 text"));
  // Characters XML forbids make no description, and the controls among them
  // would each take six bytes in a JSON answer.
  if (!is_xml_text(text)) return std::unexpected(damaged("its description holds characters XML doesn't allow"));
  std::size_t start = 0;
  while (std::string_view(text).substr(start).starts_with(kByteOrderMark)) start += kByteOrderMark.size();
  text.erase(0, start);
  return text;
}

// Reads bytes at an offset of the archive; false when they can't all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t count, unsigned char* out)>;

std::uint64_t little_endian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The archive's end records, checked before the archive is opened: opening
// reads the whole central directory into memory, one record per entry, and the
// reader takes any end-record signature in the archive's last 64 KiB as a
// candidate (reading each one's directory), uses the Zip64 record wherever a
// locator stands before the end record, and keeps reading entries past the
// announced count while the directory's bytes last. So the tail must hold one
// end record, ending the archive; a Zip64 record must stand where its locator
// says, just before it; and the directory's count and size from every record
// the reader may use must be within bounds. None when the archive passes (or
// has no end record at all: the reader then says why).
std::optional<GdtfFileError> unsafe_end_records(std::uint64_t size, const ReadAt& read_at) {
  constexpr std::size_t kEndRecord = 22;
  constexpr std::size_t kLocator = 20;
  constexpr std::size_t kZip64Record = 56;
  constexpr std::size_t kLongestComment = 65535;
  // The reader's view: the last bytes that can hold a locator, an end record and its comment.
  const auto tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, kLocator + kEndRecord + kLongestComment));
  if (tail < kEndRecord) return std::nullopt;
  std::vector<unsigned char> bytes(tail);
  if (!read_at(size - tail, tail, bytes.data())) return std::nullopt;
  const std::size_t first = tail == kLocator + kEndRecord + kLongestComment ? kLocator : 0;
  std::optional<std::size_t> found;
  for (std::size_t at = first; at + kEndRecord <= tail; ++at) {
    if (little_endian(&bytes[at], 4) != 0x06054b50) continue;
    if (found) return damaged("more than one end record");
    found = at;
  }
  if (!found) return std::nullopt;
  const unsigned char* end = &bytes[*found];
  if (*found + kEndRecord + little_endian(end + 20, 2) != tail) return damaged("its end record isn't at its end");
  std::uint64_t entries = std::max(little_endian(end + 8, 2), little_endian(end + 10, 2));
  std::uint64_t directory = little_endian(end + 12, 4);
  if (*found >= kLocator && little_endian(end - kLocator, 4) == 0x07064b50) {
    // The end record's all-ones fields only say "see the Zip64 record".
    if (entries == 0xFFFF) entries = 0;
    if (directory == 0xFFFFFFFF) directory = 0;
    const std::uint64_t locator = size - tail + (*found - kLocator);
    const std::uint64_t record = little_endian(end - kLocator + 8, 8);
    unsigned char zip64[kZip64Record];
    if (record > locator || locator - record < kZip64Record || !read_at(record, kZip64Record, zip64) ||
        little_endian(zip64, 4) != 0x06064b50 || little_endian(zip64 + 4, 8) + 12 != locator - record) {
      return damaged("its Zip64 end record isn't where its locator says");
    }
    entries = std::max({entries, little_endian(zip64 + 24, 8), little_endian(zip64 + 32, 8)});
    directory = std::max(directory, little_endian(zip64 + 40, 8));
  }
  if (entries > kGdtfMaxEntries) return damaged("more than " + std::to_string(kGdtfMaxEntries) + " entries in the archive");
  if (directory > kGdtfMaxDirectoryBytes)
    return damaged("its central directory is larger than " + std::to_string(kGdtfMaxDirectoryBytes) + " bytes");
  return std::nullopt;
}

// Reads the description from a source just made, or says why it could not be made; finishes `error` either way.
std::expected<std::string, GdtfFileError> read_from_made_source(zip_source_t* source, zip_error_t& error) {
  if (!source) {
    GdtfFileError out = open_failure(&error);
    zip_error_fini(&error);
    return std::unexpected(out);
  }
  zip_error_fini(&error);
  return read_from_source(source);
}

}  // namespace

std::string gdtf_error_message(const GdtfFileError& error) {
  switch (error.kind) {
    case GdtfFileError::Kind::NoDescription:
      return "this file isn't a GDTF file (it has no description.xml)";
    case GdtfFileError::Kind::DescriptionTooBig:
      return "this GDTF file's description is too big";
    case GdtfFileError::Kind::Unsupported:
      return "this GDTF file is compressed or encrypted in a way lumiko can't read";
    case GdtfFileError::Kind::Damaged:
      break;
  }
  return "this GDTF file is damaged (" + error.detail + ")";
}

std::expected<std::string, GdtfFileError> read_gdtf_description(std::FILE* file, std::uint64_t size) {
  const auto refused = unsafe_end_records(size, [file](std::uint64_t offset, std::size_t count, unsigned char* out) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
  });
  if (refused) {
    std::fclose(file);
    return std::unexpected(*refused);
  }
  std::rewind(file);
  zip_error_t error;
  zip_error_init(&error);
  // The source reads only the archive's checked size, and closes the file when freed.
  zip_source_t* source = zip_source_filep_create(file, 0, size == 0 ? -1 : static_cast<zip_int64_t>(size), &error);
  if (!source) std::fclose(file);
  return read_from_made_source(source, error);
}

std::expected<std::string, GdtfFileError> read_gdtf_description_bytes(std::string_view bytes) {
  const auto refused = unsafe_end_records(bytes.size(), [bytes](std::uint64_t offset, std::size_t count, unsigned char* out) {
    std::memcpy(out, bytes.data() + offset, count);
    return true;
  });
  if (refused) return std::unexpected(*refused);
  zip_error_t error;
  zip_error_init(&error);
  return read_from_made_source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error), error);
}

}  // namespace lumiko::core

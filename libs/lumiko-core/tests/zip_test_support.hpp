#pragma once

// Builds ZIP archives for tests: by hand, entry by entry, where a test needs a
// field that a ZIP writer would never write (a wrong CRC, a false size, an
// unknown method, ZIP64 records), and with libzip for deflate and encryption.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumiko::core::testing {

inline std::uint32_t crc32_of(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct HandEntry {
  HandEntry(std::string name_, std::string data_, std::uint16_t method_ = 0, std::uint16_t flags_ = 0,
            std::optional<std::uint32_t> crc_ = {}, std::optional<std::uint64_t> size_ = {})
      : name(std::move(name_)), data(std::move(data_)), method(method_), flags(flags_), crc(crc_), size(size_) {}
  std::string name;
  std::string data;                        // written as it is
  std::uint16_t method = 0;                // 0 stored
  std::uint16_t flags = 0;                 // bit 0: encrypted
  std::optional<std::uint32_t> crc;        // else the data's
  std::optional<std::uint64_t> size;       // uncompressed size stated, else data's
};

class HandZip {
 public:
  explicit HandZip(bool zip64 = false) : zip64_(zip64) {}
  HandZip& add(HandEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }

  std::string bytes() const {
    auto [head, tail] = split(0);
    return head + tail;
  }

  // The archive as the entries' part and the central directory's part, for an
  // archive with `gap` bytes (left out here) between the two.
  std::pair<std::string, std::string> split(std::uint64_t gap) const {
    std::string out;
    std::string central;
    for (const auto& e : entries_) {
      const std::uint64_t offset = out.size();
      const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
      const std::uint64_t usize = e.size.value_or(e.data.size());
      const std::uint64_t csize = e.data.size();
      std::string local_extra;
      if (zip64_) {
        put16(local_extra, 1), put16(local_extra, 16), put64(local_extra, usize), put64(local_extra, csize);
      }
      put32(out, 0x04034b50), put16(out, zip64_ ? 45 : 20), put16(out, e.flags), put16(out, e.method);
      put16(out, 0), put16(out, 0x21), put32(out, crc);
      put32(out, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(csize));
      put32(out, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(usize));
      put16(out, static_cast<std::uint16_t>(e.name.size())), put16(out, static_cast<std::uint16_t>(local_extra.size()));
      out += e.name + local_extra + e.data;

      std::string extra;
      if (zip64_) put16(extra, 1), put16(extra, 24), put64(extra, usize), put64(extra, csize), put64(extra, offset);
      put32(central, 0x02014b50), put16(central, zip64_ ? 45 : 20), put16(central, zip64_ ? 45 : 20);
      put16(central, e.flags), put16(central, e.method), put16(central, 0), put16(central, 0x21), put32(central, crc);
      put32(central, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(csize));
      put32(central, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(usize));
      put16(central, static_cast<std::uint16_t>(e.name.size())), put16(central, static_cast<std::uint16_t>(extra.size()));
      put16(central, 0), put16(central, 0), put16(central, 0), put32(central, 0);
      put32(central, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
      central += e.name + extra;
    }
    const std::uint64_t cd_offset = out.size() + gap;
    std::string head = std::move(out);
    out = central;
    if (zip64_) {
      const std::uint64_t record = cd_offset + out.size();
      put32(out, 0x06064b50), put64(out, 44), put16(out, 45), put16(out, 45), put32(out, 0), put32(out, 0);
      put64(out, entries_.size()), put64(out, entries_.size()), put64(out, central.size()), put64(out, cd_offset);
      put32(out, 0x07064b50), put32(out, 0), put64(out, record), put32(out, 1);
    }
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0);
    put16(out, zip64_ ? 0xFFFF : static_cast<std::uint16_t>(entries_.size()));
    put16(out, zip64_ ? 0xFFFF : static_cast<std::uint16_t>(entries_.size()));
    put32(out, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(central.size()));
    put32(out, zip64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_offset));
    put16(out, 0);
    return {std::move(head), std::move(out)};
  }

 private:
  static void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF)), s.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  static void put32(std::string& s, std::uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }
  static void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v)), put32(s, static_cast<std::uint32_t>(v >> 32));
  }
  bool zip64_;
  std::vector<HandEntry> entries_;
};

namespace detail {
inline void put_le(std::string& s, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline std::string bytes_le(std::uint64_t value, int bytes) {
  std::string s(static_cast<std::size_t>(bytes), '\0');
  put_le(s, 0, value, bytes);
  return s;
}
}  // namespace detail

// Archives holding `description` as description.xml whose end records a reader
// could take more than one way, or whose central directory holds more entries
// than its end record announces; by what is wrong with them.
inline std::vector<std::pair<std::string, std::string>> crafted_end_records(const std::string& description) {
  using detail::bytes_le;
  using detail::put_le;
  const std::string signature("PK\x05\x06", 4);
  std::vector<std::pair<std::string, std::string>> out;
  HandZip small;
  small.add({"description.xml", description}).add({"a", ""}).add({"b", ""});
  const std::string base = small.bytes();
  const std::size_t end = base.rfind(signature);

  // The archive's comment is itself an end record, announcing one entry.
  std::string in_comment = base;
  put_le(in_comment, end + 20, 22, 2);
  std::string fake = base.substr(end);
  put_le(fake, 8, 1, 2), put_le(fake, 10, 1, 2);
  out.emplace_back("an end record in the comment", in_comment + fake);
  // A second end record after the first, which has no comment.
  out.emplace_back("two end records", base + base.substr(end));
  // The end record's comment length stops short of the archive's end, or runs past it.
  out.emplace_back("a comment length short of the end", base + "trailing");
  std::string past = base;
  put_le(past, end + 20, 8, 2);
  out.emplace_back("a comment length past the end", past);

  // A Zip64 archive whose locator points at a second Zip64 record, stored as an entry's data.
  const std::string second = std::string("PK\x06\x06", 4) + bytes_le(44, 8) + bytes_le(45, 2) + bytes_le(45, 2) +
                             bytes_le(0, 4) + bytes_le(0, 4) + bytes_le(1, 8) + bytes_le(1, 8) + bytes_le(60, 8) +
                             bytes_le(0, 8);
  HandZip zip64(true);
  zip64.add({"description.xml", description}).add({"pad", second});
  std::string pointed = zip64.bytes();
  put_le(pointed, pointed.rfind(std::string("PK\x06\x07", 4)) + 8, pointed.find(second), 8);
  out.emplace_back("a Zip64 locator pointing at a second Zip64 record", pointed);

  // 70,000 entries whose end record announces 70,000 modulo 65,536 (a Zip
  // tool's way round Zip64): only the directory's size gives them away.
  HandZip wrapped;
  wrapped.add({"description.xml", description});
  for (std::size_t i = 1; i < 70'000; ++i) wrapped.add({"models/3ds/" + std::to_string(100'000 + i), ""});
  out.emplace_back("a directory past the count its end record announces", wrapped.bytes());
  return out;
}

struct LibzipEntry {
  LibzipEntry(std::string name_, std::string data_, std::int32_t method_ = ZIP_CM_DEFLATE,
              std::uint16_t encryption_ = ZIP_EM_NONE)
      : name(std::move(name_)), data(std::move(data_)), method(method_), encryption(encryption_) {}
  std::string name;
  std::string data;
  std::int32_t method = ZIP_CM_DEFLATE;
  std::uint16_t encryption = ZIP_EM_NONE;
};

// An archive written by libzip into `path`; answers its bytes.
inline std::string libzip_archive(const std::filesystem::path& path, const std::vector<LibzipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, e.method, 0) != 0) throw std::runtime_error(zip_strerror(archive));
    if (e.encryption != ZIP_EM_NONE && zip_file_set_encryption(archive, i, e.encryption, "secret") != 0) {
      throw std::runtime_error(zip_strerror(archive));
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace lumiko::core::testing

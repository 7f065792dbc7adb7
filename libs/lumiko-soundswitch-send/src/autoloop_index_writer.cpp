/*
 * Lays a parsed index out as bytes in file order: header with the kind, bank names, records, then
 * the banks' lists. Values are written as they stand, without checks, so the update code reads the
 * result back.
 */
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"

#include "lumiko/soundswitch/container.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch {

std::vector<std::uint8_t> encode_index_file(const AutoloopIndex& index) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {container_magic, container_version, 0u, 0u, index.kind}) append_u32(out, v);
  append_u32(out, static_cast<std::uint32_t>(index.banks.size()));
  for (const auto& name : index.banks) {
    append_u32(out, 1);
    write_utf16_string(out, name);
  }
  append_u32(out, static_cast<std::uint32_t>(index.records.size()));
  for (const auto& record : index.records) {
    append_u32(out, 2);
    append_u32(out, record.index);
    append_u32(out, record.bars);
    append_u32(out, 1);
    write_utf16_string(out, record.name);
    append_u32(out, record.bank);
  }
  // The number of lists isn't stored; each has only its own entry count and a closing byte.
  for (const auto& list : index.lists) {
    append_u32(out, static_cast<std::uint32_t>(list.size()));
    for (std::uint32_t entry : list) append_u32(out, entry);
    out.push_back(1);
  }
  return out;
}

}  // namespace lumiko::soundswitch

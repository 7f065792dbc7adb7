/*
 * Builds a smaller venues file whose venue, position and cue ids come from the caller, written in
 * one pass with no footer or directory, so the two zeros in the header stay as they are.
 */
#include "lumiko/soundswitch_send_testing/tree_venues.hpp"

#include "venue_file_builder.hpp"

namespace lumiko::soundswitch::testing {

TreeVenues tree_venues_file(const TreeVenuesOptions& options) {
  TreeVenues out;
  out.venues = options.venues;
  out.positions = options.positions;
  out.cues = options.cues;
  FileBuilder b;
  b.u32s({0x5509AAAA, 3, 0, 0});
  b.u32s({10, 1});
  for (std::size_t v = 0; v < options.venues.size(); ++v) {
    b.venue(options.venues[v], "Room " + std::to_string(v + 1));
    b.definitions(1).definition(0, "Dimmer").prelude(3);
    // The numbers 4, 9, 15, 12 have gaps and don't rise in order, so an entry's place in the tree
    // can't stand in for its number.
    b.light(4, "Par", 1);
    b.group(9, "Heads", 1).light(15, "Head", 2).group_end();
    b.light(12, "Bar", 3);
    // Positions go into the first venue only; later venues write nothing here, not even an empty
    // list.
    if (v == 0) {
      if (options.positions.empty()) {
        b.empty_list();
      } else {
        b.u32(2);
        for (std::uint32_t p = 0; p < options.positions.size(); ++p)
          b.position(p, options.venues[0], "Spot " + std::to_string(p + 1), options.positions[p]);
        b.u32(0xFFFFFFFF).u32(static_cast<std::uint32_t>(options.positions.size()));
        for (std::uint32_t p = 0; p < options.positions.size(); ++p) b.u32(p);
      }
    }
    b.zeros(8);
  }
  if (options.cues.empty()) {
    b.empty_list();
  } else {
    b.u32(1);
    for (std::uint32_t c = 0; c < options.cues.size(); ++c)
      b.attribute_cue(c, options.venues[0], "Cue " + std::to_string(c + 1), options.cues[c]);
    b.u32(0xFFFFFFFF).u32(static_cast<std::uint32_t>(options.cues.size()));
    for (std::uint32_t c = 0; c < options.cues.size(); ++c) b.u32(c);
  }
  b.zeros(6);
  out.bytes = std::move(b.bytes);
  return out;
}

}  // namespace lumiko::soundswitch::testing

// autoloop_send_copy <project folder> [--empty <slot>]
// Saves the project's SSAutoLoop40.ssfile again as SoundSwitch 2.11 would (the
// same autoloop at sub-version 13, through the program's autoloop writer) and
// prints the first venue's id and its first cell as JSON
// {"venue": "…", "node": n, "cell": c}, for end-to-end tests that send an
// autoloop into a copy of a real project. With --empty it does only this: the
// slot loses its record and its bank list entry in both index files, and its
// file, as a DJ's deleted autoloop leaves it. Test tool only: run it on copies.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <variant>

#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

int main(int argc, char** argv) {
  namespace ss = lumiko::soundswitch;
  const bool emptying = argc == 4 && std::string_view(argv[2]) == "--empty";
  if (argc != 2 && !emptying) {
    std::fprintf(stderr, "usage: %s <project folder> [--empty <slot>]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path project = argv[1];
  if (emptying) {
    const long slot = std::strtol(argv[3], nullptr, 10);
    if (slot < 1 || slot > 128) {
      std::fprintf(stderr, "autoloop_send_copy: slot %s isn't 1 to 128\n", argv[3]);
      return 2;
    }
    const auto index = static_cast<std::uint32_t>(slot - 1);
    for (const auto name : {ss::autoloop_index_file_name, ss::autoloop_index_ex_file_name}) {
      auto loaded = ss::load_index_file(project, name);
      auto* file = std::get_if<ss::LoadedIndexFile>(&loaded);
      if (!file) {
        std::fprintf(stderr, "autoloop_send_copy: %s doesn't read\n", std::string(name).c_str());
        return 1;
      }
      std::erase_if(file->index.records, [&](const ss::IndexRecord& r) { return r.index == index; });
      for (auto& list : file->index.lists) std::erase(list, index);
      const auto bytes = ss::encode_index_file(file->index);
      std::ofstream out(project / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) return 1;
    }
    std::filesystem::remove(project / ("SSAutoLoop" + std::to_string(slot) + ".ssfile"));
    return 0;
  }
  const auto slot = project / "SSAutoLoop40.ssfile";
  const auto resaved = ss::testing::resaved_as_13(ss::testing::slurp(slot));
  if (resaved.empty()) {
    std::fprintf(stderr, "autoloop_send_copy: %s doesn't read as an autoloop file\n", slot.c_str());
    return 1;
  }
  std::ofstream out(slot, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(resaved.data()), static_cast<std::streamsize>(resaved.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "autoloop_send_copy: can't write %s\n", slot.c_str());
    return 1;
  }
  const auto venues = ss::read_venue_lights(ss::testing::slurp(project / "SoundSwitchVenues.bin"));
  for (const auto& venue : venues) {
    for (const auto& light : venue.lights) {
      for (const auto& cell : light.cells) {
        std::printf("{\"venue\": \"%s\", \"node\": %u, \"cell\": %u}\n", ss::guid_text(venue.id).c_str(),
                    static_cast<unsigned>(cell.node), static_cast<unsigned>(cell.cell));
        return 0;
      }
    }
  }
  std::fprintf(stderr, "autoloop_send_copy: no venue with a light in %s\n", project.c_str());
  return 1;
}

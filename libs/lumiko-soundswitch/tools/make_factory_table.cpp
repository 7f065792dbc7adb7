// make_factory_table <project folder>: prints the factory autoloop table made
// from the autoloop files of a project as SoundSwitch created it.
#include <iostream>

#include "factory_table_generator.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_factory_table <project folder>\n";
    return 2;
  }
  const auto source = lumiko::soundswitch::factory_table_source(argv[1]);
  if (!source) {
    std::cerr << "make_factory_table: " << source.error() << "\n";
    return 1;
  }
  std::cout << *source;
  return 0;
}

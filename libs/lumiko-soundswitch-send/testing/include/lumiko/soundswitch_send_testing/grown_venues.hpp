#pragma once

// Test and benchmark input only: the venues files the benchmarks send into.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumiko::soundswitch::testing {

// The real project 805f6c9 in `samples` with the grafted 2.11 slot table, or
// a synthetic venues file when the samples are not at hand; `origin` says
// which.
[[nodiscard]] std::vector<std::uint8_t> benchmark_venues_file(const std::filesystem::path& samples,
                                                              std::string& origin);

// The same file grown to about `size` bytes by fixture-profile channel records
// before its footer, the header's footer and directory offsets moved along:
// the changes of a send lie early and nearly the whole file behind them.
[[nodiscard]] std::vector<std::uint8_t> grow_venues_file(const std::vector<std::uint8_t>& file, std::size_t size);

}  // namespace lumiko::soundswitch::testing

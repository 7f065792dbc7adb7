/*
 * Maps a fixed set of strings to distinct slots, and holds the hash functions that the builder and
 * AssetProvider::find share. Seed 0 gives a key its bucket; that bucket's displacement, plus one,
 * seeds the second hash, which gives the slot. A table is only readable with the same functions,
 * bucket count and slot count it was built with. A string outside the set lands on some slot too,
 * so the reader must compare the stored key.
 */
#pragma once
// Perfect hash over the embedded UI paths (hash and displace): the build picks,
// for each bucket, a displacement that sends all of its keys to free slots; a
// lookup is then two hashes and one comparison.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace lumiko::platform {

inline constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

// FNV-1a over the bytes from a start value that depends on the seed, then a final mix that carries
// the high bits down, because callers keep only a remainder.
inline std::uint64_t asset_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

struct PerfectHash {
  std::vector<std::uint32_t> slots;          // slot -> key index, or kEmptySlot
  std::vector<std::uint32_t> displacements;  // bucket -> displacement
};

inline std::size_t bucket_of(std::string_view key, std::size_t buckets) {
  return static_cast<std::size_t>(asset_hash(0, key) % buckets);
}

// The + 1 keeps displacement 0 from repeating seed 0, the hash that put these keys in one bucket.
inline std::size_t slot_of(std::string_view key, std::uint32_t displacement, std::size_t slots) {
  return static_cast<std::size_t>(asset_hash(std::uint64_t{displacement} + 1, key) % slots);
}

inline PerfectHash build_perfect_hash(const std::vector<std::string_view>& keys) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = std::max<std::size_t>(1, n);
  // Spare slots keep the search short: 8 keys get 8 buckets and 8 + 2 + 1 = 11 slots.
  const std::size_t slot_count = std::max<std::size_t>(1, n + n / 4 + 1);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < n; ++i) buckets[bucket_of(keys[i], bucket_count)].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // The fullest buckets are placed first, while most slots are free; the stable order makes equal
  // input give an equal table.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHash out{std::vector<std::uint32_t>(slot_count, kEmptySlot), std::vector<std::uint32_t>(bucket_count, 0)};
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d = 0; d < 1'000'000 && !placed; ++d) {
      std::vector<std::size_t> taken;
      bool ok = true;
      for (auto k : members) {
        std::size_t s = slot_of(keys[k], d, slot_count);
        // A slot may be held by an earlier bucket or by a key of this one. Nothing is written to
        // out until all members fit.
        if (out.slots[s] != kEmptySlot || std::find(taken.begin(), taken.end(), s) != taken.end()) {
          ok = false;
          break;
        }
        taken.push_back(s);
      }
      if (!ok) continue;
      for (std::size_t i = 0; i < members.size(); ++i) out.slots[taken[i]] = members[i];
      out.displacements[b] = d;
      placed = true;
    }
    // Two equal keys share a slot under every displacement, so they use up all the tries and end
    // here.
    if (!placed) throw std::runtime_error("no perfect hash found (duplicate paths?)");
  }
  return out;
}

}  // namespace lumiko::platform

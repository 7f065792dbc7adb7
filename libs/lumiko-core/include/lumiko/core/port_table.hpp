#pragma once

// A table keyed by port address that keeps at most a fixed number of entries:
// inserting one more forgets the least recently touched entry. Lookup, insert,
// touch and eviction are O(1) (a flat index over all 65,536 keys and a
// recency list threaded through the entries), so a flood of new port
// addresses costs the same per packet as steady traffic and never grows the
// table past its cap. A reference to an entry stays valid until that entry is
// forgotten or the table is cleared.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lumiko::core {

// How many universes the node and the frame store keep. Real rigs stay far
// below it; a host that sweeps every port address meets it.
inline constexpr std::size_t kMaxUniverses = 4096;

template <class T>
class PortTable {
  static constexpr std::uint16_t kNone = 0xFFFF;

 public:
  explicit PortTable(std::size_t capacity = kMaxUniverses)
      : capacity_(capacity < kNone ? (capacity == 0 ? 1 : capacity) : kNone - 1), index_(std::size_t{1} << 16, kNone) {}

  struct Touched {
    T& value;
    bool inserted;
    std::optional<std::uint16_t> evicted;  // the key forgotten to make room
  };

  // Finds or inserts `key` (a fresh value) and makes it the most recent.
  Touched touch(std::uint16_t key) {
    std::uint16_t at = index_[key];
    if (at != kNone) {
      move_to_front(at);
      return {entries_[at].value, false, std::nullopt};
    }
    std::optional<std::uint16_t> evicted;
    if (entries_.size() < capacity_) {
      at = static_cast<std::uint16_t>(entries_.size());
      entries_.push_back(Entry{key, kNone, kNone, T{}});
    } else {
      at = tail_;
      unlink(at);
      evicted = entries_[at].key;
      index_[entries_[at].key] = kNone;
      entries_[at].key = key;
      entries_[at].value = T{};
    }
    index_[key] = at;
    push_front(at);
    return {entries_[at].value, true, evicted};
  }

  T& operator[](std::uint16_t key) { return touch(key).value; }

  [[nodiscard]] T* find(std::uint16_t key) {
    const std::uint16_t at = index_[key];
    return at == kNone ? nullptr : &entries_[at].value;
  }
  [[nodiscard]] const T* find(std::uint16_t key) const {
    const std::uint16_t at = index_[key];
    return at == kNone ? nullptr : &entries_[at].value;
  }
  [[nodiscard]] bool contains(std::uint16_t key) const { return index_[key] != kNone; }
  [[nodiscard]] T& at(std::uint16_t key) {
    if (T* v = find(key)) {
      return *v;
    }
    throw std::out_of_range("no such port address");
  }
  [[nodiscard]] const T& at(std::uint16_t key) const {
    if (const T* v = find(key)) {
      return *v;
    }
    throw std::out_of_range("no such port address");
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

  void clear() {
    for (const Entry& e : entries_) {
      index_[e.key] = kNone;
    }
    entries_.clear();
    head_ = tail_ = kNone;
  }

  // Visits up to `limit` entries, most recently touched first: f(key, value).
  template <class F>
  void for_each_recent(std::size_t limit, F&& f) {
    for (std::uint16_t at = head_; at != kNone && limit > 0; at = entries_[at].next, --limit) {
      f(entries_[at].key, entries_[at].value);
    }
  }

  // Iteration in ascending key order, yielding (key, value&) pairs. It walks
  // the whole key index, so it is for tests and rare full passes.
  template <class Table, class V>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<const std::uint16_t, V&>;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(Table* table, std::size_t key) : table_(table), key_(key) { skip(); }
    value_type operator*() const {
      return {static_cast<std::uint16_t>(key_), table_->entries_[table_->index_[key_]].value};
    }
    Iterator& operator++() {
      ++key_;
      skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& l, const Iterator& r) { return l.key_ == r.key_; }

   private:
    void skip() {
      while (key_ < table_->index_.size() && table_->index_[key_] == kNone) {
        ++key_;
      }
    }
    Table* table_ = nullptr;
    std::size_t key_ = 0;
  };
  using iterator = Iterator<PortTable, T>;
  using const_iterator = Iterator<const PortTable, const T>;

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, index_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, index_.size()); }

 private:
  struct Entry {
    std::uint16_t key;
    std::uint16_t prev;
    std::uint16_t next;
    T value;
  };

  void unlink(std::uint16_t at) {
    Entry& e = entries_[at];
    if (e.prev != kNone) {
      entries_[e.prev].next = e.next;
    } else {
      head_ = e.next;
    }
    if (e.next != kNone) {
      entries_[e.next].prev = e.prev;
    } else {
      tail_ = e.prev;
    }
    e.prev = e.next = kNone;
  }
  void push_front(std::uint16_t at) {
    Entry& e = entries_[at];
    e.prev = kNone;
    e.next = head_;
    if (head_ != kNone) {
      entries_[head_].prev = at;
    }
    head_ = at;
    if (tail_ == kNone) {
      tail_ = at;
    }
  }
  void move_to_front(std::uint16_t at) {
    if (head_ == at) {
      return;
    }
    unlink(at);
    push_front(at);
  }

  std::size_t capacity_;
  std::vector<std::uint16_t> index_;  // key -> entry, kNone when absent
  std::deque<Entry> entries_;         // a deque: inserting keeps references to other entries valid
  std::uint16_t head_ = kNone;        // most recent
  std::uint16_t tail_ = kNone;        // least recent
};

}  // namespace lumiko::core

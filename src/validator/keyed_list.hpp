#pragma once
// KeyedList: a list of values searched by key. A query names a handful of
// things, so a short list is searched in order; the first search of a list
// longer than kListed builds a randomly keyed index of its positions, kept
// from then on, so that thousands of names cost no quadratic time.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::validator {

// What a KeyedList needs to know of its values:
//   using Key = ...;    // compared with ==, cheap to copy
//   using Hash = ...;   // default-constructible, Key -> std::size_t
//   static R with_key(const T& value, F f): f(the value's key), its result
//   static void step(): optional, called for each step of work on the index
// `List` holds the values (a std::vector or a SmallList); values may have
// equal keys, the first of them is the one found.
template <class List, class Traits, std::size_t Listed = 8>
class KeyedList {
 public:
  using T = typename List::value_type;
  using Key = typename Traits::Key;
  static constexpr std::size_t kListed = Listed;

  KeyedList() = default;
  KeyedList(const KeyedList& o)
      : list_(o.list_), index_(o.index_ ? std::make_unique<Index>(*o.index_) : nullptr) {}
  KeyedList(KeyedList&&) noexcept = default;
  KeyedList& operator=(const KeyedList& o) {
    if (this != &o) *this = KeyedList(o);
    return *this;
  }
  KeyedList& operator=(KeyedList&&) noexcept = default;
  ~KeyedList() = default;

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const List& values() const { return list_; }
  const T& operator[](std::size_t i) const { return list_[i]; }
  // The value must keep its key.
  T& operator[](std::size_t i) { return list_[i]; }
  T& back() { return list_[list_.size() - 1]; }
  void reserve(std::size_t n) requires requires(List& l) { l.reserve(n); }
  { list_.reserve(n); }

  // The position of the first value with key `key` among the first `count`.
  std::optional<std::size_t> find(const Key& key, std::size_t count) const {
    assert(count <= list_.size());
    if (!index_ && count <= Listed) {
      for (std::size_t i = 0; i < count; ++i)
        if (Traits::with_key(list_[i], [&](const Key& k) { return k == key; })) return i;
      return std::nullopt;
    }
    return indexed_find(key, count);
  }
  std::optional<std::size_t> find(const Key& key) const { return find(key, list_.size()); }
  bool contains(const Key& key) const { return find(key).has_value(); }

  // Adds `value` at the end, whether or not its key is in already.
  void push_back(T value) {
    list_.push_back(std::move(value));
    if (index_) index(list_.size() - 1);
  }
  // Takes the last value out; equal keys before it stay found.
  void pop_back() {
    assert(!list_.empty());
    const std::size_t last = list_.size() - 1;
    if (index_ && indexed(last)) unindex(last);
    list_.pop_back();
  }
  // The last value takes the place of the one at `i`. Keys must be distinct.
  void erase(std::size_t i) {
    assert(i < list_.size());
    const std::size_t last = list_.size() - 1;
    if (index_) {
      unindex(i);
      if (i != last) relocate(last, i);
    }
    if (i != last) list_[i] = std::move(list_[last]);
    list_.pop_back();
  }

 private:
  // Open addressing over positions plus one (0: an empty slot), at most half
  // full; four bytes a slot.
  struct Index {
    typename Traits::Hash hash;
    std::vector<std::uint32_t> slots;
    std::size_t count = 0;
  };

  static void step() {
    if constexpr (requires { Traits::step(); }) Traits::step();
  }
  std::size_t home(std::size_t i, std::size_t mask) const {
    return Traits::with_key(list_[i], [&](const Key& k) { return index_->hash(k); }) & mask;
  }

  [[gnu::noinline]] std::optional<std::size_t> indexed_find(const Key& key,
                                                            std::size_t count) const {
    if (!index_) {
      index_ = std::make_unique<Index>();
      for (std::size_t i = 0; i < list_.size(); ++i) index(i);
    }
    const Index& ix = *index_;
    const std::size_t mask = ix.slots.size() - 1;
    step();
    for (std::size_t at = ix.hash(key) & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = ix.slots[at];
      if (!slot) return std::nullopt;
      if (Traits::with_key(list_[slot - 1], [&](const Key& k) { return k == key; })) {
        if (slot - 1 < count) return slot - 1;
        return std::nullopt;
      }
    }
  }

  // Adds position i unless a value of its key is in already.
  void index(std::size_t i) const {
    Index& ix = *index_;
    if ((ix.count + 1) * 2 > ix.slots.size()) {
      std::vector<std::uint32_t> old(ix.slots.size() * 2 > 32 ? ix.slots.size() * 2 : 32, 0);
      std::swap(old, ix.slots);
      const std::size_t mask = ix.slots.size() - 1;
      for (const std::uint32_t slot : old) {
        if (!slot) continue;
        step();
        std::size_t at = home(slot - 1, mask);
        while (ix.slots[at]) at = (at + 1) & mask;
        ix.slots[at] = slot;
      }
    }
    const std::size_t mask = ix.slots.size() - 1;
    step();
    Traits::with_key(list_[i], [&](const Key& key) {
      for (std::size_t at = ix.hash(key) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = ix.slots[at];
        if (!slot) {
          assert(i < UINT32_MAX);
          ix.slots[at] = static_cast<std::uint32_t>(i + 1);
          ++ix.count;
          return true;
        }
        if (Traits::with_key(list_[slot - 1], [&](const Key& k) { return k == key; })) return false;
      }
    });
  }

  // Whether position i has a slot: not when a value before it has its key.
  bool indexed(std::size_t i) const {
    const std::vector<std::uint32_t>& slots = index_->slots;
    const std::size_t mask = slots.size() - 1;
    step();
    for (std::size_t at = home(i, mask); slots[at]; at = (at + 1) & mask)
      if (slots[at] == i + 1) return true;
    return false;
  }

  // The slot holding position i.
  std::size_t slot_of(std::size_t i) const {
    const std::vector<std::uint32_t>& slots = index_->slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t at = home(i, mask);
    while (slots[at] != i + 1) at = (at + 1) & mask;
    return at;
  }

  // Takes position i out, moving later entries of its run back into the gap
  // so that every search still meets its entry before an empty slot.
  void unindex(std::size_t i) {
    std::vector<std::uint32_t>& slots = index_->slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t gap = slot_of(i);
    slots[gap] = 0;
    --index_->count;
    for (std::size_t at = (gap + 1) & mask; slots[at]; at = (at + 1) & mask) {
      const std::size_t want = home(slots[at] - 1, mask);
      // Whether `want` lies cyclically in (gap, at]: then the entry stays.
      const bool stays = gap < at ? (want > gap && want <= at) : (want > gap || want <= at);
      if (stays) continue;
      slots[gap] = slots[at];
      slots[at] = 0;
      gap = at;
    }
  }

  void relocate(std::size_t from, std::size_t to) {
    index_->slots[slot_of(from)] = static_cast<std::uint32_t>(to + 1);
  }

  List list_;
  mutable std::unique_ptr<Index> index_;  // none until a search of a long list
};

}  // namespace torvane::validator

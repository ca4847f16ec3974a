// KeyedList: searches answer as a search in order would, before and after
// the index, under any hash.
#include "validator/keyed_list.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "keyed_hash.hpp"
#include "validator/small_list.hpp"

namespace torvane::validator {
namespace {

struct Item {
  int key;
  int payload;
};

std::size_t steps = 0;

// Hashes from the best to the worst, so that the probing and the deletion
// of an index that is all one run are exercised too.
template <int Kind>
struct IntHash {
  KeyedHash keyed;
  std::size_t operator()(int k) const {
    if constexpr (Kind == 0) return keyed(std::to_string(k));
    if constexpr (Kind == 1) return static_cast<std::size_t>(k % 5);
    return 7;
  }
};

template <int Kind>
struct ByKey {
  using Key = int;
  using Hash = IntHash<Kind>;
  template <class F>
  static auto with_key(const Item& i, F&& f) {
    return f(i.key);
  }
  static void step() { ++steps; }
};

std::optional<std::size_t> model_find(const std::vector<Item>& m, int key, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (m[i].key == key) return i;
  return std::nullopt;
}

// Random pushes (repeated keys too) and erases of distinct keys, every
// search checked against the list searched in order, as it grows past the
// index and shrinks back.
template <int Kind, class List>
void against_model(unsigned seed) {
  std::mt19937 rng(seed);
  KeyedList<List, ByKey<Kind>, 4> list;
  std::vector<Item> model;
  for (int round = 0; round < 3000; ++round) {
    const int key = static_cast<int>(rng() % 60);
    const unsigned op = rng() % 10;
    if (op < 5) {
      // Only absent keys, so that erase's keys stay distinct.
      if (!model_find(model, key, model.size())) {
        list.push_back(Item{key, round});
        model.push_back(Item{key, round});
      }
    } else if (op < 8) {
      if (const auto at = model_find(model, key, model.size())) {
        ASSERT_EQ(list.find(key), at);
        list.erase(*at);
        model[*at] = model.back();
        model.pop_back();
      }
    } else {
      const KeyedList<List, ByKey<Kind>, 4> copy = list;
      for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(copy[i].payload, model[i].payload);
    }
    ASSERT_EQ(list.size(), model.size());
    const std::size_t count = model.empty() ? 0 : rng() % (model.size() + 1);
    ASSERT_EQ(list.find(key, count), model_find(model, key, count)) << "round " << round;
    ASSERT_EQ(list.find(key), model_find(model, key, model.size())) << "round " << round;
  }
}

TEST(KeyedList, AgreesWithASearchInOrder) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    against_model<0, std::vector<Item>>(seed);
    against_model<1, std::vector<Item>>(seed);
    against_model<2, std::vector<Item>>(seed);
    against_model<1, SmallList<Item, 3>>(seed);
  }
}

// Of equal keys the first is found, also among the first `count` only.
TEST(KeyedList, FirstOfEqualKeys) {
  for (const std::size_t n : {3, 4, 5, 40}) {
    SCOPED_TRACE(n);
    KeyedList<std::vector<Item>, ByKey<1>, 4> list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(Item{static_cast<int>(i % 3), 0});
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(list.find(k), static_cast<std::size_t>(k));
      EXPECT_EQ(list.find(k, static_cast<std::size_t>(k)), std::nullopt);
    }
    EXPECT_EQ(list.find(3), std::nullopt);
  }
}

// Pushes of repeated keys and pops from the end, as a list cut back and
// grown again: a key popped is no longer found unless an earlier value has
// it, under each hash.
template <int Kind>
void popped_against_model(unsigned seed) {
  std::mt19937 rng(seed);
  KeyedList<std::vector<Item>, ByKey<Kind>, 4> list;
  std::vector<Item> model;
  for (int round = 0; round < 3000; ++round) {
    const int key = static_cast<int>(rng() % 30);
    if (rng() % 3 || model.empty()) {
      list.push_back(Item{key, round});
      model.push_back(Item{key, round});
    } else {
      for (std::size_t n = 1 + rng() % 4; n-- > 0 && !model.empty();) {
        list.pop_back();
        model.pop_back();
      }
    }
    ASSERT_EQ(list.size(), model.size());
    const std::size_t count = model.empty() ? 0 : rng() % (model.size() + 1);
    ASSERT_EQ(list.find(key, count), model_find(model, key, count)) << "round " << round;
    ASSERT_EQ(list.find(key), model_find(model, key, model.size())) << "round " << round;
  }
}

TEST(KeyedList, PoppedFromTheEnd) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    popped_against_model<0>(seed);
    popped_against_model<1>(seed);
    popped_against_model<2>(seed);
  }
}

// A list that is never searched past its listed length builds no index:
// searches of the first few cost no step, and the index is built once.
TEST(KeyedList, IndexBuiltOnTheFirstLongSearch) {
  KeyedList<std::vector<Item>, ByKey<0>, 4> list;
  for (int i = 0; i < 100; ++i) list.push_back(Item{i, i});
  steps = 0;
  EXPECT_EQ(list.find(2, 4), 2u);
  EXPECT_EQ(steps, 0u);
  EXPECT_EQ(list.find(99), 99u);
  const std::size_t built = steps;
  EXPECT_GE(built, 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(list.find(i), static_cast<std::size_t>(i));
  EXPECT_EQ(steps, built + 100);  // one step a search once built
}

}  // namespace
}  // namespace torvane::validator

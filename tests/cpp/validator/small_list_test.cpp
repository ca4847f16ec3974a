// SmallList: the same values whether they sit in place or past it.
#include "validator/small_list.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace torvane::validator {
namespace {

using List = SmallList<int, 3>;

std::vector<int> values(const List& l) {
  std::vector<int> out;
  for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l[i]);
  return out;
}

std::vector<int> upto(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i * 7);
  return out;
}

// Around the last place in the list, and well past it.
TEST(SmallList, PushPopAcrossThePlaces) {
  for (const int n : {0, 1, 2, 3, 4, 5, 40}) {
    SCOPED_TRACE(n);
    List l;
    for (const int v : upto(n)) l.push_back(v);
    EXPECT_EQ(values(l), upto(n));
    EXPECT_EQ(l.in_place(), n <= 3);
    // Down to nothing and up again: a list popped below its places and
    // grown past them again reads the new values, not the old ones.
    for (int i = n; i-- > 0;) {
      EXPECT_EQ(l.back(), i * 7);
      l.pop_back();
    }
    EXPECT_TRUE(l.empty());
    for (int i = 0; i < n; ++i) l.push_back(-i);
    for (int i = 0; i < n; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], -i);
    l.clear();
    EXPECT_TRUE(l.empty());
    l.push_back(9);
    EXPECT_EQ(values(l), std::vector<int>{9});
  }
}

// A copy owns its values; a moved-from list is empty and usable.
TEST(SmallList, CopiesAndMovesOwnTheirValues) {
  for (const int n : {2, 3, 6}) {
    SCOPED_TRACE(n);
    List a;
    for (const int v : upto(n)) a.push_back(v);
    List b = a;
    b.push_back(100);
    b[0] = -1;
    EXPECT_EQ(values(a), upto(n));
    List c;
    c = b;
    EXPECT_EQ(values(c), values(b));
    List d = std::move(c);
    EXPECT_EQ(values(d), values(b));
    EXPECT_TRUE(c.empty());  // NOLINT: moved from on purpose
    c.push_back(1);
    EXPECT_EQ(values(c), std::vector<int>{1});
    List e;
    e.push_back(5);
    e = std::move(d);
    EXPECT_EQ(values(e), values(b));
  }
}

}  // namespace
}  // namespace torvane::validator

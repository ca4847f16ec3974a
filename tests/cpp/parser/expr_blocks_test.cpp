// The per-thread cache of freed expression blocks: a freed block comes back
// to the next box its thread makes, at most kKept wait, and a block freed
// after its thread's cache has closed (by a destructor that runs at the
// thread's end or at exit) goes back to the heap instead of into a cache
// that nothing will empty. Each case runs on a thread of its own, whose
// cache starts fresh. Under AddressSanitizer the cache is on as it ships, and
// the leak check at exit also shows a block that a closed cache kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parser/ast.hpp"
#include "parser/parse.hpp"

#if defined(TORVANE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace torvane::parser;
using ast::Box;
using ast::Expr;
using ast::expr_blocks;
using ast::ExprBlocks;

template <class F>
void on_own_thread(F f) {
  std::thread(std::move(f)).join();
}

std::vector<Box<Expr>> boxes(std::size_t n) {
  std::vector<Box<Expr>> v;
  v.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    v.emplace_back(Expr{Expr::Integer{static_cast<std::int64_t>(i)}});
  return v;
}

std::set<const void*> addresses(const std::vector<Box<Expr>>& v) {
  std::set<const void*> out;
  for (const Box<Expr>& b : v) out.insert(b.get());
  return out;
}

// A tree of 2 * terms - 2 boxes: one per operand and one per addition but
// the outermost, which its RETURN item holds in place.
std::unique_ptr<ast::CypherQuery> tree(int terms) {
  std::string q = "RETURN 0";
  for (int i = 1; i < terms; ++i) q += " + " + std::to_string(i);
  auto r = parse(q);
  if (!r.ok()) std::abort();
  return std::make_unique<ast::CypherQuery>(std::move(*r));
}

TEST(ExprBlocks, FreedBlocksAreTakenAgainLastFirst) {
  on_own_thread([] {
    EXPECT_EQ(expr_blocks().kept(), 0u);
    std::optional<Box<Expr>> a(Expr{Expr::Null{}}), b(Expr{Expr::Null{}});
    const void* const at_a = a->get();
    const void* const at_b = b->get();
    a.reset();
    b.reset();
    EXPECT_EQ(expr_blocks().kept(), 2u);
    const Box<Expr> c(Expr{Expr::Boolean{true}}), d(Expr{Expr::Boolean{false}});
    EXPECT_EQ(c.get(), at_b);
    EXPECT_EQ(d.get(), at_a);
    EXPECT_EQ(expr_blocks().kept(), 0u);
    EXPECT_FALSE(expr_blocks().closed());
  });
}

TEST(ExprBlocks, KeepsAtMostTheCap) {
  on_own_thread([] {
    constexpr std::size_t kMore = ExprBlocks::kKept + 44;
    std::vector<Box<Expr>> made = boxes(kMore);
    const std::set<const void*> freed = addresses(made);
    made.clear();
    EXPECT_EQ(expr_blocks().kept(), ExprBlocks::kKept);
    // Every block taken back is one of those freed, until none is left.
    const std::vector<Box<Expr>> again = boxes(ExprBlocks::kKept);
    for (const void* p : addresses(again)) EXPECT_TRUE(freed.count(p)) << p;
    EXPECT_EQ(expr_blocks().kept(), 0u);
  });
}

TEST(ExprBlocks, ATreeFreedOnAnotherThreadFillsThatThreadsCache) {
  std::unique_ptr<ast::CypherQuery> moved;
  on_own_thread([&moved] { moved = tree(40); });
  on_own_thread([&moved] {
    EXPECT_EQ(expr_blocks().kept(), 0u);
    moved.reset();
    EXPECT_EQ(expr_blocks().kept(), 78u);
    const auto again = tree(40);
    EXPECT_EQ(expr_blocks().kept(), 0u);
  });
  // Freed here, after both threads have ended.
  on_own_thread([&moved] { moved = tree(40); });
  moved.reset();
}

// A thread_local that holds a tree and notes, when its destructor frees it,
// what the thread's cache then holds.
struct Held {
  std::unique_ptr<ast::CypherQuery> tree;
  std::uint32_t* kept_after = nullptr;
  bool* closed_after = nullptr;
  ~Held() {
    tree.reset();
    *kept_after = expr_blocks().kept();
    *closed_after = expr_blocks().closed();
  }
};

TEST(ExprBlocks, ATreeFreedAfterTheCacheClosedGoesToTheHeap) {
  std::uint32_t kept = 99;
  bool closed = false;
  on_own_thread([&] {
    // Made before the thread frees any block, so destroyed after its cache
    // has closed.
    thread_local Held held;
    held.kept_after = &kept;
    held.closed_after = &closed;
    held.tree = tree(30);
    (void)tree(2);  // opens the cache: its closer is made now
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(kept, 0u);
}

TEST(ExprBlocks, ATreeFreedBeforeTheCacheClosesIsKeptThenFreed) {
  std::uint32_t kept = 0;
  bool closed = true;
  on_own_thread([&] {
    (void)tree(2);  // opens the cache: its closer is made now
    thread_local Held held;
    held.kept_after = &kept;
    held.closed_after = &closed;
    held.tree = tree(30);
  });
  EXPECT_FALSE(closed);
  EXPECT_GE(kept, 58u);  // the tree's, besides any kept before
}

// Freed at exit, after the main thread's cache has closed: a block kept then
// would be left for the leak check.
struct AtExit {
  std::unique_ptr<ast::CypherQuery> tree;
  ~AtExit() {
    if (!tree) return;
    tree.reset();
    if (expr_blocks().kept() != 0) std::abort();
  }
} at_exit;

TEST(ExprBlocks, ATreeFreedAtExitGoesToTheHeap) {
  (void)tree(2);  // opens the main thread's cache
  at_exit.tree = tree(30);
}

#if defined(TORVANE_ASAN)
// The leak checker reads no poisoned memory, so kept blocks must be
// reachable from the cache itself, not only through one another.
TEST(ExprBlocks, KeptBlocksAreNoLeak) {
  on_own_thread([] {
    (void)boxes(100);
    EXPECT_EQ(expr_blocks().kept(), 100u);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  });
}

TEST(ExprBlocksDeathTest, AKeptBlockIsPoisoned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::optional<Box<Expr>> b(Expr{Expr::Integer{1}});
        auto* const stale = static_cast<volatile char*>(static_cast<void*>(b->get()));
        b.reset();
        stale[0] = 1;
      },
      "use-after-poison");
}
#endif

}  // namespace

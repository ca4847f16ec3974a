#pragma once
// The steps of work over long lists (index searches, names indexed, copied,
// resolved or checked for a key, labels checked for a map's keys or an
// endpoint, places looked at for the corrected query), for the tests of
// their cost: a tally per thread where the build defines TORVANE_STEP_COUNTS,
// as the build with tests does, else nothing at all.
#include <cstddef>

namespace torvane::validator {

class Steps {
 public:
#if defined(TORVANE_STEP_COUNTS)
  static constexpr bool counted = true;
  static void add(std::size_t n = 1) { tally() += n; }
  // On this thread, so far.
  static std::size_t taken() { return tally(); }

 private:
  static std::size_t& tally() {
    static thread_local std::size_t steps = 0;
    return steps;
  }
#else
  static constexpr bool counted = false;
  static void add(std::size_t = 1) {}
  static std::size_t taken() { return 0; }
#endif
};

}  // namespace torvane::validator

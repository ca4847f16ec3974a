#pragma once
// The steps of work over long lists (index searches, names indexed, copied,
// resolved or checked for a key, labels checked for a map's keys or an
// endpoint, places looked at for the corrected query), for the tests of
// their cost: a tally per thread where TORVANE_STEP_COUNTS is defined, else
// nothing at all. Only the cost tests' own build of the validator defines it
// (see tests/cpp/validator/meson.build); the product and every other test
// run the code without counters.
#include <cstddef>

namespace torvane::validator {

class Steps {
 public:
#if defined(TORVANE_STEP_COUNTS)
  static constexpr bool counted = true;
  static void add(std::size_t n = 1) { tally_ += n; }
  // On this thread, so far.
  static std::size_t taken() { return tally_; }

 private:
  // Defined in steps.cpp of the counted build only: a reader built with
  // counts but linked with the code without them fails to link rather than
  // read no steps. constinit: read directly, with no call to a thread-local
  // initialiser, which another unit cannot know it lacks.
  static constinit thread_local std::size_t tally_;
#else
  static constexpr bool counted = false;
  static void add(std::size_t = 1) {}
  // No count to read: a cost test built without counts fails to compile.
  template <bool kCounted = counted>
  static std::size_t taken() {
    static_assert(kCounted, "steps are read only where TORVANE_STEP_COUNTS counts them");
    return 0;
  }
#endif
};

}  // namespace torvane::validator

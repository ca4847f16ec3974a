/*
 * Defines the per-thread step tally, present only in builds that count steps.
 */
#include "validator/steps.hpp"

namespace torvane::validator {

#if defined(TORVANE_STEP_COUNTS)
// Each thread's tally starts at zero, and Steps only ever adds to it.
constinit thread_local std::size_t Steps::tally_ = 0;
#endif

}  // namespace torvane::validator

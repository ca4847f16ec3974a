#pragma once
// What the property and endpoint checks keep between their calls.
#include <string>
#include <vector>

#include "keyed_hash.hpp"

namespace torvane::validator::semantic {

// What check_endpoint_label asks of a long label list: the names it
// stands for, and whether the schema knows any. Kept for the two nodes of
// the step last checked.
struct EndpointLabels {
  const std::vector<std::string>* labels = nullptr;
  HashSet names;
  bool any_known = false;
};

}  // namespace torvane::validator::semantic

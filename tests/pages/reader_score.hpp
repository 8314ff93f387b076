// How right the page readers' read of a generated page is, field by field: the page kind, a set's
// slots (occupancy, points, rating, position, first-owner mark, flag), a grid's cards (found,
// name, rating, position, points) and the numbers of swap details, summaries and lists.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "pages/page.hpp"

namespace kvpages {

struct Tally {
  u64 right = 0;
  u64 total = 0;
  void add(bool ok) {
    total += 1;
    right += ok ? 1 : 0;
  }
  void add(const Tally& o) {
    right += o.right;
    total += o.total;
  }
};
using Fields = std::map<std::string, Tally>;

// The fields in the order the tables show them.
const std::vector<std::string>& reader_fields();

// The read scored against what the page shows; flag cells count as right within flag_tolerance.
Fields score_read(const Expect& expect, const std::expected<kv::scan::ScreenRead, std::string>& read,
                  int flag_tolerance);

}  // namespace kvpages

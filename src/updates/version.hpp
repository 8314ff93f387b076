// Release versions: semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) read strictly and
// ordered by precedence. Build metadata, which plain semantic-version precedence ignores, breaks
// the tie here the way pre-release identifiers are compared, a version without it coming first,
// so that no two distinct versions compare equal and a rebuild can be offered over its original.
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace kv::updates {

struct Version {
  u64 major = 0;
  u64 minor = 0;
  u64 patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build metadata identifiers, in order
};

// Reads a version; the error says what is wrong with it.
std::expected<Version, std::string> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& a, const Version& b);

// Whether offered comes strictly after running; an error names the version that cannot be read.
std::expected<bool, std::string> is_newer(std::string_view running, std::string_view offered);

}  // namespace kv::updates

/*
 * Reads semantic versions strictly and orders them. parse_version splits off build metadata at the
 * first '+', then the pre-release part at the first '-' of what remains, then reads three
 * dot-separated core numbers; "1.2.3-rc-1+b-2" gives pre ["rc-1"] and build ["b-2"].
 * compare_versions orders by the core numbers, then by pre-release (a release after its
 * pre-releases), then by build metadata (none first), comparing both identifier lists with
 * compare_identifiers. is_newer parses both texts and asks whether the offered version is strictly
 * greater.
 */
#include "updates/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kv::updates {

namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// "0" is accepted and "01" is refused. A number above 2^64-1, such as "18446744073709551616",
// makes from_chars report out of range.
std::expected<u64, std::string> parse_core_number(std::string_view part, std::string_view name) {
  if (!all_digits(part)) return std::unexpected(std::string(name) + " is not a number");
  if (part.size() > 1 && part[0] == '0') return std::unexpected(std::string(name) + " has a leading zero");
  u64 value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return std::unexpected(std::string(name) + " is too large");
  return value;
}

// Dot-separated identifiers; numeric ones of the pre-release part take no leading zero.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, std::string_view what,
                                                                       bool numeric_rule) {
  std::vector<std::string> out;
  // Each pass takes the text up to the next dot. An empty piece fails, so "", "a..b" and "a." are
  // all refused.
  for (;;) {
    const auto dot = text.find('.');
    const auto id = text.substr(0, dot);
    if (id.empty()) return std::unexpected(std::string(what) + " has an empty identifier");
    if (!std::ranges::all_of(id, is_identifier_char))
      return std::unexpected(std::string(what) + " may hold only ASCII letters, digits, '-' and '.'");
    // The leading-zero rule applies only to pre-release identifiers; build metadata such as "001"
    // is accepted.
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected(std::string(what) + " has a number with a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Identifiers: numbers by value and before names, names in ASCII order, and a shorter list
// first when one is a prefix of the other.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    if (an && bn) {
      // Numbers without leading zeros: the longer is the greater, of equal length the text decides.
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
      if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier comes before a name: "1" sorts before "alpha".
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared positions are equal, so the shorter list comes first: ["alpha"] before
  // ["alpha","1"].
  return a.size() <=> b.size();
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  // Example: "\"1.2\" is not a version: expected MAJOR.MINOR.PATCH".
  auto fail = [&](const std::string& why) {
    std::string error = "\"";
    error += text;
    error += "\" is not a version: ";
    error += why;
    return std::unexpected(std::move(error));
  };
  Version v;
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), "the build metadata", false);
    if (!build) return fail(build.error());
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), "the pre-release part", true);
    if (!pre) return fail(pre.error());
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  u64* fields[] = {&v.major, &v.minor, &v.patch};
  constexpr std::string_view names[] = {"the major version", "the minor version", "the patch version"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? rest.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return fail("expected MAJOR.MINOR.PATCH");
    auto number = parse_core_number(rest.substr(0, dot), names[i]);
    if (!number) return fail(number.error());
    *fields[i] = *number;
    if (i < 2) rest.remove_prefix(dot + 1);
  }
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release comes after its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // No build metadata comes first.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

std::expected<bool, std::string> is_newer(std::string_view running, std::string_view offered) {
  auto r = parse_version(running);
  if (!r) return std::unexpected(r.error());
  auto o = parse_version(offered);
  if (!o) return std::unexpected(o.error());
  // Equal versions give false, so reinstalling the running version is never offered.
  return compare_versions(*o, *r) > 0;
}

}  // namespace kv::updates

/*
 * Looks up a controller button or axis by its exact name; a name's position in the header's table
 * is its enum value.
 */
#include "platform/controllers.hpp"

#include <algorithm>

namespace kv::platform {

namespace {
// Exact, case-sensitive match; none when the name is absent.
template <class E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  const auto it = std::ranges::find(names, name);
  if (it == names.end()) return std::nullopt;
  return static_cast<E>(it - names.begin());
}
}  // namespace

std::optional<PadButton> pad_button_from_name(std::string_view name) {
  return find_name<PadButton>(pad_button_names, name);
}

std::optional<PadAxis> pad_axis_from_name(std::string_view name) { return find_name<PadAxis>(pad_axis_names, name); }

}  // namespace kv::platform

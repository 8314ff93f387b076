// The client side of the running program's test hooks (test builds only): a connection to the
// Unix socket in the data folder.
#pragma once

#include <expected>
#include <string>

namespace kvx {

// Connects to the running program's test socket; the error says why not.
std::expected<int, std::string> connect_test_socket();

}  // namespace kvx

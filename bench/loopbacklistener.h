#pragma once

#include <cstdint>

// A listening TCP socket on 127.0.0.1 at a port the system picks. Returns the
// socket and sets port; throws std::runtime_error when that fails.
int ListenOnLoopback(std::uint16_t& port);

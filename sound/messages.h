#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The messages of the engine's status codes; a code without one counts as success.
std::optional<std::string_view> driver_error_message(uint16_t code);
std::optional<std::string_view> module_error_message(uint16_t code);

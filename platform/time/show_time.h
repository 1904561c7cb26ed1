#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A moment of the show as people write one: seconds with decimals ("95.5"),
// minutes and seconds ("1:35", "1:35.5", "1:02:03") or the form video sites
// put in their links ("1m35s", "95s", "2m", "1h2m3s"). Nanoseconds of show
// time; nothing when the text is none of these (a negative time among them).
std::optional<int64_t> parse_show_time(std::string_view text);

// "1:35" for 95 s, "1:35.5" with tenths, "1:02:03" past an hour; rounded down.
std::string format_show_time(int64_t ns, bool tenths = false);

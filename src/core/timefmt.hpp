#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Format `d` as hours, minutes and seconds with the unit letters h, m and s, leading zero
// units left out, seconds with a fraction only when they have one: 0s, 10s, 1m0s, 1h2m5s, 1.5s.
std::string formatDuration(std::chrono::nanoseconds d);

// Round `d` to the nearest whole second, halves up.
std::chrono::seconds roundToSeconds(std::chrono::nanoseconds d);

// Format `t` as RFC 3339 in UTC with whole seconds: 2024-03-05T14:07:09Z.
std::string rfc3339Utc(std::chrono::system_clock::time_point t);

// Format `t` as RFC 3339 in the local zone with whole seconds and the offset
// (2024-03-05T19:37:09+05:30), with "Z" in place of a zero offset.
std::string rfc3339Local(std::chrono::system_clock::time_point t);

// The whole seconds of a Slack timestamp ("1699956000.000100"); nullopt (the zero time) when
// unreadable.
std::optional<std::int64_t> slackTime(std::string_view ts);

// Whether message timestamp `a` comes before `b`: as decimal numbers when both are
// ("<seconds>.<fraction>"), else byte by byte.
bool tsBefore(std::string_view a, std::string_view b);

// The local date of `epochSeconds` as "YYYY-MM-DD" (the day a transcript shows it on).
std::string localDate(std::int64_t epochSeconds);

// Show `epochSeconds` in the local zone as "YYYY-MM-DD HH:MM"; nullopt shows the zero time,
// "0001-01-01 00:00".
std::string timeDisplay(std::optional<std::int64_t> epochSeconds);

} // namespace qm

/*
 * Turns durations, clock times and epoch seconds into text, and reads or orders Slack timestamps
 * that are held as text. tsBefore compares the digits that splitTs separates and converts nothing
 * to a number, so neither length nor precision is limited. slackTime keeps just the whole seconds,
 * the form that timeDisplay and localDate take. The local forms depend on the time zone of the
 * process.
 */
#include "core/timefmt.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include <fmt/core.h>

namespace qm {

std::string formatDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  std::string out;
  auto ns = d.count();
  // The sign is written once and the rest works on the magnitude: -1.5 s gives "-1.5s".
  if (ns < 0) {
    out.push_back('-');
    ns = -ns;
  }
  const std::int64_t perSecond = 1'000'000'000;
  std::int64_t totalSeconds = ns / perSecond;
  std::int64_t fraction = ns % perSecond;
  std::int64_t hours = totalSeconds / 3600;
  std::int64_t minutes = totalSeconds / 60 % 60;
  std::int64_t seconds = totalSeconds % 60;
  // With hours present the minutes are written even when 0: 3605 s gives "1h0m5s".
  if (hours > 0) {
    out += fmt::format("{}h{}m", hours, minutes);
  } else if (minutes > 0) {
    out += fmt::format("{}m", minutes);
  }
  out += std::to_string(seconds);
  if (fraction > 0) {
    // Padding to nine digits keeps the place value: 50,000,000 ns is "050000000", trimmed to "05",
    // so the text ends in ".05s".
    std::string digits = fmt::format("{:09d}", fraction);
    while (!digits.empty() && digits.back() == '0') {
      digits.pop_back();
    }
    out += "." + digits;
  }
  out += "s";
  return out;
}

std::chrono::seconds roundToSeconds(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  // duration_cast cuts toward zero, so half a second is added to the magnitude first. Negative
  // values are mirrored: 1.5 s gives 2 s and -1.5 s gives -2 s.
  auto half = duration_cast<nanoseconds>(milliseconds{500});
  if (d >= nanoseconds{0}) {
    return duration_cast<seconds>(d + half);
  }
  return -duration_cast<seconds>(-d + half);
}

namespace {

std::string formatTm(const std::tm& tm, const char* pattern) {
  char buf[64];
  // strftime returns 0 when the text does not fit in `buf`, which makes the result empty.
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// "<digits>.<digits>", split at the point; false when `ts` is not of that form.
bool splitTs(std::string_view ts, std::string_view& seconds, std::string_view& fraction) {
  // Without a point the whole text is the seconds and the fraction is empty. An empty fraction
  // passes the digit check, so "170" and "170." are both accepted.
  std::size_t point = ts.find('.');
  seconds = ts.substr(0, point);
  fraction = point == std::string_view::npos ? std::string_view{} : ts.substr(point + 1);
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return !seconds.empty() && digits(seconds) && digits(fraction);
}

} // namespace

bool tsBefore(std::string_view a, std::string_view b) {
  std::string_view as, af, bs, bf;
  if (!splitTs(a, as, af) || !splitTs(b, bs, bf)) {
    return a < b;
  }
  // At least one digit stays: for "000" the search finds nothing, min() picks size - 1 = 2, and
  // "0" is left. splitTs has made sure that the seconds are not empty.
  as.remove_prefix(std::min(as.find_first_not_of('0'), as.size() - 1));
  bs.remove_prefix(std::min(bs.find_first_not_of('0'), bs.size() - 1));
  // Without leading zeros the longer number is the larger: "999" comes before "1000", which
  // comparing bytes alone would reverse.
  if (as.size() != bs.size()) {
    return as.size() < bs.size();
  }
  if (as != bs) {
    return as < bs;
  }
  // Fractions compare digit by digit; a missing digit counts as 0.
  for (std::size_t i = 0; i < std::max(af.size(), bf.size()); ++i) {
    char x = i < af.size() ? af[i] : '0';
    char y = i < bf.size() ? bf[i] : '0';
    if (x != y) {
      return x < y;
    }
  }
  // Equal in value, as "5.1" and "5.10" are: neither comes before the other.
  return false;
}

std::string rfc3339Utc(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return formatTm(tm, "%Y-%m-%dT%H:%M:%SZ");
}

std::string rfc3339Local(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::string out = formatTm(tm, "%Y-%m-%dT%H:%M:%S");
  long offset = tm.tm_gmtoff;
  if (offset == 0) {
    return out + "Z";
  }
  // The sign is taken off first so that it appears once: -12600 s gives "-03:30", and 19800 s
  // gives "+05:30".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) {
    offset = -offset;
  }
  return out + fmt::format("{}{:02d}:{:02d}", sign, offset / 3600, offset / 60 % 60);
}

std::string timeDisplay(std::optional<std::int64_t> epochSeconds) {
  if (!epochSeconds) {
    return "0001-01-01 00:00";
  }
  std::time_t secs = static_cast<std::time_t>(*epochSeconds);
  std::tm tm{};
  // localtime_r fails when the year does not fit in an int; the zero time is shown then.
  if (localtime_r(&secs, &tm) == nullptr) {
    return "0001-01-01 00:00";
  }
  int year = tm.tm_year + 1900;
  // The digit-by-digit form below has room for exactly four year digits.
  if (year < 0 || year > 9999) {
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", year, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min);
  }
  // Every transcript line carries one of these: written digit by digit, not through a format
  // string, which costs a good part of a large export's time.
  std::string out = "0000-00-00 00:00";
  // Writes the last two decimal digits of `value` over the zeros at `at`; the year 2024 goes in as
  // 20 at 0 and 24 at 2.
  auto two = [&out](std::size_t at, int value) {
    out[at] = static_cast<char>('0' + value / 10 % 10);
    out[at + 1] = static_cast<char>('0' + value % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  two(5, tm.tm_mon + 1);
  two(8, tm.tm_mday);
  two(11, tm.tm_hour);
  two(14, tm.tm_min);
  return out;
}

std::string localDate(std::int64_t epochSeconds) {
  std::time_t secs = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) {
    return "0001-01-01";
  }
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::optional<std::int64_t> slackTime(std::string_view ts) {
  std::string_view seconds = ts.substr(0, ts.find('.'));
  // from_chars takes a '-' but no '+': a '+' is dropped and the rest read as it stands, so
  // "+-5" reads as -5 and the full range down to INT64_MIN is kept.
  if (seconds.starts_with('+')) {
    seconds.remove_prefix(1);
  }
  if (seconds.empty()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
  // from_chars stops at the first character it cannot use without reporting an error, so "12x" is
  // caught by `end`; a value out of range is caught by `ec`.
  if (ec != std::errc() || end != seconds.data() + seconds.size()) {
    return std::nullopt;
  }
  return value;
}

} // namespace qm

#include "xlsx/number_format.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace zn::xlsx_detail {

bool is_builtin_date_format(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::string format_datetime(std::int64_t days, std::int64_t seconds) {
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", y, m, d, seconds / 3600, seconds / 60 % 60,
                     seconds % 60);
}

}  // namespace

bool is_date_format_code(std::string_view code) {
  std::string_view section = code;
  // The first section only: later ones format negatives, zero and text.
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '"') {
      std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (code[i] == '\\') {
      ++i;
    } else if (code[i] == ';') {
      section = code.substr(0, i);
      break;
    }
  }
  if (iequals(section, "General") || section == "@") return false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '"') {
      std::size_t close = section.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown literally, or is a fill or padding character
    } else if (c == '[') {
      std::size_t close = section.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view inner = section.substr(i + 1, close - i - 1);
      // [h], [mm], [ss]: elapsed time. Anything else ([Red], [$-411], [>100]) is not a date part.
      bool elapsed = !inner.empty();
      for (char e : inner) elapsed = elapsed && (lower(e) == 'h' || lower(e) == 'm' || lower(e) == 's');
      if (elapsed) return true;
      i = close;
    } else {
      char l = lower(c);
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

std::optional<std::string> serial_to_datetime_text(double serial, bool date1904) {
  // Far beyond any date: keeps the conversion below in range (the exact bound follows).
  if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0) return std::nullopt;
  double whole = std::floor(serial);
  auto seconds = static_cast<std::int64_t>(std::llround((serial - whole) * 86400.0));
  auto day = static_cast<std::int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  std::int64_t epoch;
  if (date1904) {
    epoch = days_from_civil(1904, 1, 1);
  } else {
    // The 1900 system counts a 29 February 1900 that never was: serials from 61 on are one
    // day ahead, so they count from 30 December 1899, and the ones before from 31 December.
    epoch = day < 60 ? days_from_civil(1899, 12, 31) : days_from_civil(1899, 12, 30);
  }
  // Dates end with the year 9999 in both systems (the 1904 system reaches it 1462 serials
  // sooner); a later value, also one rounded up into 10000, is a number and not a date.
  if (epoch + day > days_from_civil(9999, 12, 31)) return std::nullopt;
  return format_datetime(epoch + day, seconds);
}

std::optional<std::string> iso_to_datetime_text(std::string_view s) {
  auto num = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  // "HH:MM" or "HH:MM:SS" at `at`; what follows the seconds (a fraction, a zone) is left out.
  auto time_at = [&](std::size_t at, int& h, int& mi, int& sec) {
    sec = 0;
    if (!num(at, 2, h) || s.size() < at + 5 || s[at + 2] != ':' || !num(at + 3, 2, mi)) return false;
    return !(s.size() > at + 5 && s[at + 5] == ':' && !num(at + 6, 2, sec));
  };
  int y, mo, d, h = 0, mi = 0, sec = 0;
  if (s.size() >= 5 && s[2] == ':') {
    // A time of day without a date: the date part is day zero of the date system as the
    // spreadsheet programs count it, 30 December 1899, so it reads like the serial 0.5 would
    // in a time-only cell, and every date-typed cell keeps one text form.
    if (!time_at(0, h, mi, sec) || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return fmt::format("1899-12-30 {:02d}:{:02d}:{:02d}", h, mi, sec);
  }
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
    return std::nullopt;
  if (s.size() > 10 && (s[10] != 'T' || !time_at(11, h, mi, sec))) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", y, mo, d, h, mi, sec);
}

}  // namespace zn::xlsx_detail

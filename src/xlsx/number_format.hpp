// Which number formats show a date or time, and the text of a date serial number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zn::xlsx_detail {

// True for the built-in format ids that show a date or a time (including the East Asian
// built-ins that Japanese workbooks use without declaring them).
bool is_builtin_date_format(int id);

// True when a format code shows a date or a time: a date or time letter (d, m, y, h, s)
// outside quoted text, escaped characters and bracketed colour or locale sections. The first
// section decides; "General" and text formats are not dates.
bool is_date_format_code(std::string_view code);

// A date serial number as "YYYY-MM-DD HH:MM:SS", rounded to the second; nullopt when the
// number is negative or its date, rounded, lies past 9999-12-31 (in either date system).
std::optional<std::string> serial_to_datetime_text(double serial, bool date1904);

// An ISO 8601 date, date-time or time-of-day text (a cell of the date type) in the same
// form; a time of day alone takes the date 1899-12-30 ("12:30:00" gives
// "1899-12-30 12:30:00").
std::optional<std::string> iso_to_datetime_text(std::string_view iso);

}  // namespace zn::xlsx_detail

// Reads and prints the canonical spellings of the record date forms with fixed text positions.
#include "text/canonical_date_text.h"

#include <algorithm>
#include <array>

namespace kestrava {
namespace {

// Before the Gregorian reform ICU's calendar is Julian; canonical years stay clear of it.
constexpr int kFirstYear = 1600;

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CalendarDay {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// digits reads the decimal number of exactly count ASCII digits at text[at], or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (const char* c = text.data() + at; c != text.data() + at + count; ++c) {
    if (!isDigit(*c)) return -1;
    value = value * 10 + (*c - '0');
  }
  return value;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// readDay reads "MM/dd/yyyy" at the start of text (which holds at least its 10 characters).
std::optional<CalendarDay> readDay(std::string_view text) {
  if (text[2] != '/' || text[5] != '/') return std::nullopt;
  const CalendarDay day{digits(text, 6, 4), digits(text, 0, 2), digits(text, 3, 2)};
  if (day.year < kFirstYear || day.month < 1 || day.month > 12 || day.day < 1 ||
      day.day > daysInMonth(day.year, day.month)) {
    return std::nullopt;
  }
  return day;
}

// writeTwoDigits writes value (0 to 99) at out.
char* writeTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// writeShownDay writes "dd-MMM-yyyy" (11 characters) at out.
char* writeShownDay(char* out, const CalendarDay& day) {
  out = writeTwoDigits(out, day.day);
  *out++ = '-';
  const std::string_view month = kMonthAbbreviations[static_cast<std::size_t>(day.month - 1)];
  out = std::copy(month.begin(), month.end(), out);
  *out++ = '-';
  out = writeTwoDigits(out, day.year / 100);
  return writeTwoDigits(out, day.year % 100);
}

}  // namespace

std::optional<std::string> canonicalDateText(std::string_view text) {
  constexpr std::size_t kLength = 10;  // "MM/dd/yyyy"
  if (text.size() != kLength) return std::nullopt;
  const std::optional<CalendarDay> day = readDay(text);
  if (!day) return std::nullopt;
  std::array<char, 11> out{};
  writeShownDay(out.data(), *day);
  return std::string(out.data(), out.size());
}

std::optional<std::string> canonicalDateTimeText(std::string_view text) {
  constexpr std::size_t kLength = 22;  // "MM/dd/yyyy hh:mm:ss a"
  if (text.size() != kLength) return std::nullopt;
  if (text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != ' ' || text[21] != 'M') {
    return std::nullopt;
  }
  const bool afternoon = text[20] == 'P';
  if (!afternoon && text[20] != 'A') return std::nullopt;
  const std::optional<CalendarDay> day = readDay(text);
  if (!day) return std::nullopt;
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  if (hour < 1 || hour > 12 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  // 12 AM is midnight and 12 PM noon.
  const int hour24 = hour % 12 + (afternoon ? 12 : 0);

  std::array<char, 19> out{};  // "dd-MMM-yyyy | HH:mm"
  char* at = writeShownDay(out.data(), *day);
  at = std::copy_n(" | ", 3, at);
  at = writeTwoDigits(at, hour24);
  *at++ = ':';
  writeTwoDigits(at, minute);
  return std::string(out.data(), out.size());
}

}  // namespace kestrava

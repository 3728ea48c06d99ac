// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace morsello {

// A tie is a fraction of exactly 0.5 above the floor: 2.5 gives 2 and 3.5 gives 4, while -2.5 has
// floor -3, which is odd, so it gives -2.
double round_half_even(double v) {
  const double lower = std::floor(v);
  const double diff = v - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1.0;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only s is folded to lower case, so word has to be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The leading number of `s` in double precision; 0 when there is none.
double leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  // The sign is taken here and kept out of what from_chars reads, since from_chars does not accept
  // a leading '+'.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::string_view rest = s.substr(i);
  // Only the full word counts: "inf" alone falls through to the digit scan, finds no digits and
  // gives 0.
  if (starts_with_nocase(rest, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (starts_with_nocase(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Longest prefix of the form digits [. digits] [e [sign] digits].
  std::size_t j = i, digits = 0;
  while (j < s.size() && is_digit(s[j])) ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && is_digit(s[j])) ++j, ++digits;
  }
  // A lone "." or a text starting with "e" has no digits and gives 0.
  if (digits == 0) return 0.0;
  std::size_t end = j;
  bool negative_exponent = false;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative_exponent = s[k++] == '-';
    const std::size_t exp_start = k;
    while (k < s.size() && is_digit(s[k])) ++k;
    // An exponent counts only with digits after it, so "1e" and "2e+" read as 1 and 2.
    if (k > exp_start) end = k;
  }
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + end, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow.
    const bool exponent_written = end > j;
    // A written negative exponent means underflow and gives 0, as for "1e-999"; otherwise the
    // value overflowed and becomes infinity, as for "1e999".
    value = exponent_written && negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

// What a double becomes as a float, without the undefined cast of values
// beyond the float range.
double narrow_to_float(double d) {
  constexpr double kOverflow = 3.4028235677973366e38;  // rounds to infinity from here on
  if (std::isnan(d)) return d;
  if (d >= kOverflow) return std::numeric_limits<double>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<double>::infinity();
  // Within range the cast rounds to the nearest float: 16777217 becomes 16777216.
  return static_cast<double>(static_cast<float>(d));
}

}  // namespace

// For "  12.5 ms" the leading number is 12.5, which a float holds exactly and which rounds to the
// even 12.
std::int64_t form_number(std::string_view text) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const double f = narrow_to_float(leading_number(text));
  if (!std::isfinite(f)) return kMin;
  const double r = round_half_even(f);
  constexpr double kTwo63 = 9223372036854775808.0;
  // -2^63 itself is kept since it is representable; 2^63 and above, and anything below -2^63,
  // become the minimum.
  if (r >= kTwo63 || r < -kTwo63) return kMin;
  return static_cast<std::int64_t>(r);
}

}  // namespace morsello

#include "shared/fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// s (n characters) right-aligned in w columns, or w asterisks when it is longer.
void right(char* dst, int w, const char* s, int n) {
  if (n > w) {
    std::memset(dst, '*', std::size_t(w));
    return;
  }
  std::memset(dst, ' ', std::size_t(w - n));
  std::memcpy(dst + (w - n), s, std::size_t(n));
}

// Not-a-number and infinities, written as words.
bool put_special(char* dst, int w, double v) {
  if (std::isfinite(v)) return false;
  const char* s = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
  right(dst, w, s, int(std::strlen(s)));
  return true;
}

// The digits and the decimal exponent of v rounded to nd significant digits, as
// d.ddd × 10^e. Returns the number of digits written to dig; neg is the sign.
int significant(double v, int nd, char* dig, int& e, bool& neg) {
  char buf[160];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific, nd - 1);
  *r.ptr = '\0';
  const char* p = buf;
  neg = (*p == '-');
  if (neg) ++p;
  int n = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') dig[n++] = *p;
  e = std::atoi(p + 1);
  return n;
}

// Fortran exponent form 0.ddd E±xx of already rounded digits (decimal exponent fe).
int exp_form(char* out, bool neg, const char* dig, int nd, int fe) {
  int n = 0;
  if (neg) out[n++] = '-';
  out[n++] = '0';
  out[n++] = '.';
  std::memcpy(out + n, dig, std::size_t(nd));
  n += nd;
  const int a = fe < 0 ? -fe : fe;
  if (a <= 99) out[n++] = 'E';
  out[n++] = fe < 0 ? '-' : '+';
  if (a > 99) out[n++] = char('0' + a / 100);
  out[n++] = char('0' + a / 10 % 10);
  out[n++] = char('0' + a % 10);
  return n;
}

// Scans a number (sign, digits, point, exponent) into a text that strtod reads, applying
// `implied` decimals when there is no point. blanks: blanks are skipped. integer: only a
// sign and digits are allowed. False when the characters are not such a number.
bool scan(const char* p, int n, bool blanks, bool integer, int implied, std::string& out,
          bool& integral) {
  out.clear();
  enum { START, MANT, FRAC, EXPSIGN, EXPDIG } st = START;
  bool neg = false, point = false, sign = false, expneg = false, expletter = false;
  int mdig = 0, edig = 0;
  long ex = 0;
  for (int i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == ' ' && blanks) continue;
    const bool digit = (c >= '0' && c <= '9');
    if ((c == '+' || c == '-') && st == START && !sign) {
      sign = true;
      neg = (c == '-');
      continue;
    }
    if (digit && (st == START || st == MANT || st == FRAC)) {
      if (st == START) st = MANT;
      out.push_back(c);
      ++mdig;
      continue;
    }
    if (integer) return false;
    if (c == '.' && (st == START || st == MANT)) {
      st = FRAC;
      point = true;
      out.push_back('.');
      continue;
    }
    if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && (st == MANT || st == FRAC)) {
      st = EXPSIGN;
      expletter = true;
      continue;
    }
    if ((c == '+' || c == '-') && (st == MANT || st == FRAC || (st == EXPSIGN && expletter))) {
      st = EXPDIG;
      expneg = (c == '-');
      continue;
    }
    if (digit && (st == EXPSIGN || st == EXPDIG)) {
      st = EXPDIG;
      if (ex < 100000) ex = ex * 10 + (c - '0');
      ++edig;
      continue;
    }
    return false;
  }
  integral = !point && st != EXPSIGN && st != EXPDIG;
  if (mdig == 0) {
    if (sign || point || st != START) return false;
    out.assign(1, '0');  // nothing but blanks
    return true;
  }
  if ((st == EXPSIGN || st == EXPDIG) && edig == 0) return false;
  long e10 = (expneg ? -ex : ex) - (point ? 0 : implied);
  if (neg) out.insert(out.begin(), '-');
  if (e10 != 0) {
    out.push_back('e');
    out += std::to_string(e10);
  }
  return true;
}

thread_local std::string scratch;  // the number text being converted (grows once, reused)

bool to_int(const std::string& s, int& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  long long x = 0;
  const auto r = std::from_chars(b, e, x);
  if (r.ec != std::errc() || r.ptr != e) return false;
  if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) return false;
  v = int(x);
  return true;
}

template <class T>
bool to_real(const std::string& s, T& v) {
  char* end = nullptr;
  const T x = std::is_same_v<T, float> ? T(std::strtof(s.c_str(), &end)) : T(std::strtod(s.c_str(), &end));
  if (end != s.c_str() + s.size() || std::isinf(x)) return false;
  v = x;
  return true;
}

}  // namespace

// Integer right-aligned in w columns with at least m digits (m < 0: no minimum).
void put_int(char* dst, int w, int m, long long v) {
  const bool neg = v < 0;
  const unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char dig[24];
  int nd = int(std::to_chars(dig, dig + sizeof dig, a).ptr - dig);
  if (m == 0 && a == 0) nd = 0;  // Iw.0 writes zero as blanks
  const int zeros = m > nd ? m - nd : 0;
  const long n = long(neg) + zeros + nd;
  if (n > w) {
    std::memset(dst, '*', std::size_t(w));
    return;
  }
  std::memset(dst, ' ', std::size_t(w - n));
  char* p = dst + (w - n);
  if (neg) *p++ = '-';
  std::memset(p, '0', std::size_t(zeros));
  std::memcpy(p + zeros, dig, std::size_t(nd));
}

// Real rounded to d decimals (exact binary value, ties to even) right-aligned in w columns.
// The zero before the point is left out when the field has no room for it; a value that
// rounds to zero is written without a minus sign.
void put_fixed(char* dst, int w, int d, double v) {
  if (put_special(dst, w, v)) return;
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, d);
  char* end = r.ptr;
  if (d == 0) *end++ = '.';
  char* s = buf;
  bool neg = (*s == '-');
  if (neg) ++s;
  bool zero = true;
  for (char* q = s; q < end; ++q)
    if (*q >= '1' && *q <= '9') zero = false;
  if (zero) neg = false;
  if (neg) *--s = '-';
  int n = int(end - s);
  if (n > w) {
    // Drop the optional zero before the point.
    char* z = s + (neg ? 1 : 0);
    if (z[0] == '0' && z[1] == '.') {
      std::memmove(z, z + 1, std::size_t(end - z - 1));
      --n;
    }
  }
  right(dst, w, s, n);
}

// Real in exponent form [-]0.ddd E±xx (d digits) right-aligned in w columns; the zero
// before the point is left out when the field has no room for it.
void put_exp(char* dst, int w, int d, double v) {
  if (put_special(dst, w, v)) return;
  char dig[128];
  char out[160];
  bool neg = false;
  int e = 0, nd = d;
  if (v == 0) {
    std::memset(dig, '0', std::size_t(d));
    e = -1;
  } else {
    nd = significant(v, d, dig, e, neg);
  }
  int n = exp_form(out, neg, dig, nd, e + 1);
  const char* s = out;
  if (n > w) {
    // Without the zero: move the sign over it.
    if (neg) out[1] = '-';
    ++s;
    --n;
  }
  right(dst, w, s, n);
}

// Free-form integer: 12 columns.
int free_int(char* dst, long long v) {
  put_int(dst, 12, -1, v);
  return 12;
}

// Free-form real: 15 columns, 7 significant digits; fixed-point for 0.1 <= |v| < 1e7,
// else the exponent form 0.ddddddd E±xx.
int free_real(char* dst, double v) {
  if (put_special(dst, 15, v)) return 15;
  if (v == 0) {
    right(dst, 15, "0.000000", 8);
    return 15;
  }
  char dig[16];
  int e = 0;
  bool neg = false;
  const int nd = significant(v, 7, dig, e, neg);
  if (e >= -1 && e <= 6) {
    put_fixed(dst, 15, 6 - e, v);
    return 15;
  }
  char out[32];
  const int n = exp_form(out, neg, dig, nd, e + 1);
  right(dst, 15, out, n);
  return 15;
}

bool get_int(const char* p, int n, int& v) {
  bool integral = true;
  return scan(p, n, true, true, 0, scratch, integral) && to_int(scratch, v);
}

bool get_real(const char* p, int n, int d, float& v) {
  bool integral = true;
  return scan(p, n, true, false, d, scratch, integral) && to_real(scratch, v);
}

bool get_double(const char* p, int n, int d, double& v) {
  bool integral = true;
  return scan(p, n, true, false, d, scratch, integral) && to_real(scratch, v);
}

bool free_get_int(std::string_view tok, int& v) {
  bool integral = true;
  if (tok.empty() || !scan(tok.data(), int(tok.size()), false, false, 0, scratch, integral)) return false;
  if (integral) return to_int(scratch, v);
  double x = 0;
  if (!to_real(scratch, x)) return false;
  x = std::trunc(x);
  if (!(x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max())) return false;
  v = int(x);
  return true;
}

bool free_get_real(std::string_view tok, float& v) {
  bool integral = true;
  return !tok.empty() && scan(tok.data(), int(tok.size()), false, false, 0, scratch, integral) &&
         to_real(scratch, v);
}

bool free_get_double(std::string_view tok, double& v) {
  bool integral = true;
  return !tok.empty() && scan(tok.data(), int(tok.size()), false, false, 0, scratch, integral) &&
         to_real(scratch, v);
}

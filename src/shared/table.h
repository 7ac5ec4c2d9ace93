// Fixed-capacity tables indexed from 1, first index varying fastest.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef QV_BOUNDS_CHECK
#define QV_BOUNDS_CHECK 0
#endif

// An index outside a table is a programming error: report it and abort (checked builds).
[[noreturn]] inline void table_index_error(int axis, long idx, long dim) {
  std::fprintf(stderr, "table index out of range: axis %d index %ld size %ld\n", axis, idx, dim);
  std::abort();
}

template <class T, int... D>
struct Table {
  static constexpr int rank = sizeof...(D);
  static constexpr long size = (long(D) * ...);
  static constexpr int dims[rank] = {D...};
  T a[size];

  template <class... I>
  static long offset(I... idx) {
    static_assert(sizeof...(I) == rank, "wrong number of indices");
    const long ix[rank] = {long(idx)...};
    long off = 0, mul = 1;
    for (int d = 0; d < rank; ++d) {
      if constexpr (QV_BOUNDS_CHECK) {
        if (ix[d] < 1 || ix[d] > dims[d]) table_index_error(d + 1, ix[d], dims[d]);
      }
      off += (ix[d] - 1) * mul;
      mul *= dims[d];
    }
    return off;
  }
  template <class... I> T& operator()(I... idx) { return a[offset(idx...)]; }
  template <class... I> const T& operator()(I... idx) const { return a[offset(idx...)]; }

  // Linear position k = 1..size in storage order (for tables addressed by position).
  T& at(long k) {
    if constexpr (QV_BOUNDS_CHECK) { if (k < 1 || k > size) table_index_error(0, k, size); }
    return a[k - 1];
  }
  const T& at(long k) const {
    if constexpr (QV_BOUNDS_CHECK) { if (k < 1 || k > size) table_index_error(0, k, size); }
    return a[k - 1];
  }
  T* data() { return a; }
  const T* data() const { return a; }
};

// Fixed-length text, blank padded, no terminator.
template <int N>
struct Text {
  char c[N];
  void set(const char* s) {
    std::size_t n = std::strlen(s);
    for (int i = 0; i < N; ++i) c[i] = (std::size_t(i) < n) ? s[i] : ' ';
  }
  void blank() { std::memset(c, ' ', N); }
  bool operator==(const Text& o) const { return std::memcmp(c, o.c, N) == 0; }
  bool operator!=(const Text& o) const { return !(*this == o); }
};
using Text4 = Text<4>;

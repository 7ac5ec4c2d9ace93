// Conversion of single values to and from the characters of a field.
#pragma once
#include <string_view>

// Output into exactly w characters at dst (asterisks when the value does not fit).
void put_int(char* dst, int w, int m, long long v);  // Iw (m < 0) or Iw.m
void put_fixed(char* dst, int w, int d, double v);   // Fw.d
void put_exp(char* dst, int w, int d, double v);     // Ew.d

// Free-form output forms: the characters are written at dst, their count returned.
int free_int(char* dst, long long v);  // 12 columns
int free_real(char* dst, double v);    // 15 columns, 7 significant digits

// Fixed-column input of the characters present in a field (columns beyond the end of the
// record are blank). Blanks count as nothing, an all-blank field reads 0. False: the
// characters are not a number of that kind.
bool get_int(const char* p, int n, int& v);
bool get_real(const char* p, int n, int d, float& v);   // d implied decimals
bool get_double(const char* p, int n, int d, double& v);

// Free-form input of one value (no blanks inside). An integer item takes a value with a
// fraction truncated toward zero.
bool free_get_int(std::string_view tok, int& v);
bool free_get_real(std::string_view tok, float& v);
bool free_get_double(std::string_view tok, double& v);

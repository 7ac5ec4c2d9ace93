// Text records: layouts on output and input, free-form records, buffers and file semantics.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/workdir.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

using testing_support::InDir;
using testing_support::WorkDir;

namespace {

// Each test runs in its own directory with no file open.
class TextRecords : public ::testing::Test {
 protected:
  // Declared before `in`, whose initializer needs wd.path(). Members are built in declaration
  // order and destroyed in reverse, so the directory object outlives the object that uses its
  // path.
  WorkDir wd;
  InDir in{wd.path()};
  void SetUp() override { reset(); }
  // Runs before the fixture's members are destroyed, so files are closed while wd and in still
  // exist.
  void TearDown() override { close_all_files(); }
  // The whole content of a file, after closing everything.
  std::string content(const std::string& name) {
    // Closing also gives up each file's position: the next access to a file after content() starts
    // again from its first record.
    close_all_files();
    return wd.get(name);
  }
};

// Runs f, which must end the run with status 1; returns what it wrote to standard error.
template <class F>
std::string stops_with_status_1(F f) {
  testing::internal::CaptureStderr();
  // Stays -1 when f returns normally, so a call that fails to stop is reported by the status check
  // just like one that stops with another status.
  int status = -1;
  try {
    f();
  } catch (const RunStop& s) {
    status = s.status;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // An EXPECT, because ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(status, 1) << err;
  return err;
}

// Takes exactly N characters instead of looking for a terminator, so trailing blanks are kept and
// the expected strings must spell them out.
template <int N>
std::string str(const Text<N>& t) {
  return std::string(t.c, N);
}

// --- Fixed-column output -------------------------------------------------------------

struct IntOut {
  const char* layout;
  int v;
  const char* out;
};
// The value is a double so that a case can give either a double or, through double(0.35f), the
// exact value of a float.
struct RealOut {
  const char* layout;
  double v;
  const char* out;
};

// A number too wide for its field fills it with asterisks: -100 needs four characters, so I3 gives
// ***. In Iw.m at least m digits are written, with the sign extra, so -7 in I5.3 becomes " -007";
// with m = 0 a zero leaves the field blank.
TEST_F(TextRecords, IntegerFieldsOnOutput) {
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so
  // negating that literal would not give an int.
  const IntOut cases[] = {
      {"(I5)", 123456, "*****"}, {"(I5)", 12345, "12345"}, {"(I4)", -12, " -12"},
      {"(I3)", -100, "***"},     {"(I3.3)", 7, "007"},     {"(I5.3)", -7, " -007"},
      {"(I2.0)", 0, "  "},       {"(I1)", 0, "0"},         {"(I11)", -2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) {
    Text<32> buf;
    write_buf(buf, c.layout, c.v);
    // The buffer is wider than the fields, so only as many characters as the expected text has are
    // compared; whatever follows the field is not checked here.
    EXPECT_EQ(str(buf).substr(0, std::strlen(c.out)), c.out) << c.layout << " " << c.v;
  }
}

// Floats are printed from their exact binary value, rounded to nearest with ties to even.
TEST_F(TextRecords, RealFieldsOnOutput) {
  // The tie 0.25 goes to 0.2 and 0.75 to 0.8, but 0.35f is really 0.34999999, so it is no tie and
  // gives 0.3. Width is judged after rounding: 9.999 becomes 10.00, five characters, and overflows
  // F4.2. The zero before the point is dropped when space is short, a value that rounds to zero
  // loses its minus sign, and a three-digit exponent takes the place of the letter E, as in
  // 0.1000+101.
  const RealOut cases[] = {
      {"(F5.2)", 0.5, " 0.50"},       {"(F3.2)", 0.5, ".50"},          {"(F4.2)", -1.0, "****"},
      {"(F5.2)", -1.0, "-1.00"},      {"(F4.2)", -0.5, "-.50"},        {"(F6.0)", 25.4, "   25."},
      {"(F4.1)", 0.25, " 0.2"},       {"(F4.1)", 0.75, " 0.8"},        {"(F3.0)", 2.5, " 2."},
      {"(F3.0)", 3.5, " 4."},         {"(F4.1)", double(0.35f), " 0.3"}, {"(F5.2)", -0.001, " 0.00"},
      {"(F8.3)", 1e10, "********"},   {"(F4.2)", 9.999, "****"},      {"(F6.2)", 9.999, " 10.00"},
      {"(F2.0)", 0.4, "0."},          {"(F7.2)", double(1.005f), "   1.00"},
      {"(E12.3)", 1234.5, "   0.123E+04"}, {"(E10.3)", -0.001, "-0.100E-02"},
      {"(E9.3)", -0.001, "-.100E-02"},     {"(E8.3)", -0.001, "********"},
      {"(E12.3)", 0.0, "   0.000E+00"},    {"(E15.5)", double(3.0e-7f), "    0.30000E-06"},
      {"(E11.4)", 0.99996, " 0.1000E+01"}, {"(E14.4)", 1e100, "    0.1000+101"},
      {"(E10.3)", -0.0, " 0.000E+00"},     {"(F5.1)", std::nan(""), "  NaN"},
      {"(F3.1)", -HUGE_VAL, "***"},
  };
  for (const auto& c : cases) {
    Text<32> buf;
    write_buf(buf, c.layout, c.v);
    EXPECT_EQ(str(buf).substr(0, std::strlen(c.out)), c.out) << c.layout << " " << c.v;
  }
}

TEST_F(TextRecords, TextFieldsOnOutput) {
  Text4 name;
  name.set("ABCD");
  Text<16> buf;
  // A2 writes the first two characters, A6 right-justifies the four in six columns, and A alone
  // uses the item's own width. That makes 14 columns with the two 1X; the last two of the buffer
  // are blank-filled.
  write_buf(buf, "(A2, 1X, A6, 1X, A)", name, name, name);
  EXPECT_EQ(str(buf), "AB   ABCD ABCD  ");
}

// The expected text is the whole file with its line ends, so the number of records is checked
// along with their columns.
struct LayoutOut {
  const char* layout;
  std::vector<int> items;
  const char* out;
};

// Positions, literal texts, reversion and the stop at the next data descriptor.
TEST_F(TextRecords, LayoutsOnOutput) {
  // When items remain at the closing parenthesis, a new record starts at the last inner group: in
  // the fifth case items 1 to 5 give " 1<2<3>45" and items 6 and 7 go through 2(I1) alone. When
  // items run out, literals are still written up to the next data field, which is why " y="
  // appears without a number. Each slash ends a record and the end of the write ends one more, so
  // (/, /) makes three. T moves within the record and may overwrite: 1234 becomes 1934.
  const LayoutOut cases[] = {
      {"(\" x=\", I3, \" y=\", I3, \" z=\", I3)", {1}, " x=  1 y=\n"},
      {"(\" x=\", I3, /, \" y=\", I3)", {1}, " x=  1\n y=\n"},
      {"(3I3)", {1, 2, 3, 4, 5, 6, 7}, "  1  2  3\n  4  5  6\n  7\n"},
      {"(\"h\", 2(I2), \"e\")", {1, 2, 3, 4, 5}, "h 1 2e\n 3 4e\n 5\n"},
      {"(I2, 2(\"<\", I1), \">\", 2(I1))", {1, 2, 3, 4, 5, 6, 7}, " 1<2<3>45\n67\n"},
      {"(/, /)", {}, "\n\n\n"},
      {"(/)", {}, "\n\n"},
      {"(5(\" ____\"))", {}, " ____ ____ ____ ____ ____\n"},
      {"(\"0   \")", {}, "0   \n"},
      {"(I2, 3X)", {1}, " 1   \n"},
      {"(T5, I1, T2, I1)", {1, 2}, " 2  1\n"},
      {"(I4, T2, I1)", {1234, 9}, "1934\n"},
      {"(\"less curvature \"\"moho\"\" for \")", {}, "less curvature \"moho\" for \n"},
      {"(\" (3I3), x\", 1X, I1)", {5}, " (3I3), x 5\n"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // A separate file for each case, so that no case appends to the records of the one before.
    const std::string name = "out" + std::to_string(++k);
    std::vector<Item> it;
    for (const int& v : c.items) it.push_back(make_item(v));
    write_items(name, c.layout, it.data(), int(it.size()));
    EXPECT_EQ(content(name), c.out) << c.layout;
  }
}

TEST_F(TextRecords, RowsAndLongRecords) {
  float row[30];
  // Quarters are exact in binary and need two decimals at most, so F7.2 prints them without
  // rounding.
  for (int i = 0; i < 30; ++i) row[i] = float(i + 1) / 4;
  // Twenty fields of 7 columns fill 140; the other ten values, 21/4 = 5.25 to 30/4 = 7.50, go to a
  // second record by reversion.
  write("rows", "(20F7.2)", range(row, 30));
  Text<26> t[5];
  for (auto& x : t) x.set("abcdefghijklmnopqrstuvwxyz");
  write("long", "(1X, 5A26)", range(t, 5));
  // This call closes "long" as well, so both files are complete when wd.lines reads them.
  const std::string rows = content("rows");
  const auto lines = wd.lines("rows");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 140u);
  EXPECT_EQ(lines[1], "   5.25   5.50   5.75   6.00   6.25   6.50   6.75   7.00   7.25   7.50");
  const auto lng = wd.lines("long");
  ASSERT_EQ(lng.size(), 1u);
  EXPECT_EQ(lng[0].size(), 131u);
}

TEST_F(TextRecords, NumberedFileName) {
  Text<80> name;
  write_buf(name, "(\"ev\", I3.3, \".rp\")", 7);
  // The eight characters of the name are followed by 72 blanks.
  EXPECT_EQ(str(name), "ev007.rp" + std::string(72, ' '));
}

// Covers a real in an integer field, an integer in a real field, a layout with no data field, and
// a field wider than the buffer. In (I3, 2("x")) the second item would revert to a group without
// any data field, so repeating it could never place the item.
TEST_F(TextRecords, ItemsThatDoNotFitTheLayoutStop) {
  const float x = 1;
  const int i = 1;
  stops_with_status_1([&] { write("f", "(I3)", x); });
  stops_with_status_1([&] { write("f", "(F5.2)", i); });
  stops_with_status_1([&] { write("f", "(\"no field\")", i); });
  stops_with_status_1([&] { write("f", "(I3, 2(\"x\"))", i, i); });
  Text4 small;
  stops_with_status_1([&] { write_buf(small, "(I5)", i); });
}

TEST_F(TextRecords, BadLayoutsStop) {
  for (const char* lay : {"I3", "(I3", "(I3))", "(Q3)", "(F5)", "(I)", "(\"open)", "(E5.0)", "(0I3)", "(T0)"}) {
    const std::string err = stops_with_status_1([&] { write("f", lay, 1); });
    // The message is checked too, because an int given to an F or E field stops the run even when
    // the layout is well formed.
    EXPECT_NE(err.find("bad layout"), std::string::npos) << lay << ": " << err;
  }
}

// --- Fixed-column input --------------------------------------------------------------

struct RealIn {
  const char* rec;
  const char* layout;
  float v;
  RdStat st;
};

TEST_F(TextRecords, NumericFieldsOnInput) {
  // Without a decimal point the last d digits are decimals: "  123" in F5.2 is 1.23, and " 15E1"
  // is 0.15 times 10, or 1.5. A point in the field overrides d. Blanks are ignored, so "-1 23" is
  // -1.23 and an empty field is 0. An exponent may be a bare sign: " 1.5-1" is 0.15. Columns
  // beyond the field are not looked at, so F4.1 takes 1234 from "12345678".
  const RealIn reals[] = {
      {"  123", "(F5.2)", 1.23f, RdStat::ok},  {"  1.5", "(F5.2)", 1.5f, RdStat::ok},
      {"     ", "(F5.2)", 0, RdStat::ok},      {"", "(F5.2)", 0, RdStat::ok},
      {"-1 23", "(F5.2)", -1.23f, RdStat::ok}, {"1.5E2", "(F5.2)", 150, RdStat::ok},
      {" 15E1", "(F5.2)", 1.5f, RdStat::ok},   {"1.5D+1", "(F6.2)", 15, RdStat::ok},
      {" 1.5-1", "(F6.1)", 0.15f, RdStat::ok}, {"+.25 ", "(E5.1)", 0.25f, RdStat::ok},
      {"  0.1", "(F5.3)", 0.1f, RdStat::ok},   {"12345678", "(F4.1)", 123.4f, RdStat::ok},
      {" 1x3 ", "(F5.2)", 0, RdStat::bad},     {"1.2.3", "(F5.2)", 0, RdStat::bad},
      {"  -  ", "(F5.2)", 0, RdStat::bad},     {"  .  ", "(F5.2)", 0, RdStat::bad},
      {" 1E  ", "(F5.2)", 0, RdStat::bad},     {"1E999", "(F5.0)", 0, RdStat::bad},
      {"1,5  ", "(F5.2)", 0, RdStat::bad},
  };
  for (const auto& c : reals) {
    // A start value no case expects, so a blank field must really store 0 instead of leaving the
    // variable alone.
    float v = -99;
    EXPECT_EQ(read_buf(c.rec, c.layout, v), c.st) << '"' << c.rec << "\" " << c.layout;
    if (c.st == RdStat::ok) EXPECT_EQ(v, c.v) << '"' << c.rec << "\" " << c.layout;
  }
  struct IntIn {
    const char* rec;
    const char* layout;
    int v;
    RdStat st;
  };
  // Integer fields ignore blanks in the same way but accept neither a point nor an exponent, and a
  // value beyond the range of int is bad instead of wrapping.
  const IntIn ints[] = {
      {" 1 2", "(I4)", 12, RdStat::ok},       {"     ", "(I5)", 0, RdStat::ok},
      {"  -42", "(I5)", -42, RdStat::ok},     {"  007", "(I5.3)", 7, RdStat::ok},
      {"1.5", "(I3)", 0, RdStat::bad},        {"1E2", "(I3)", 0, RdStat::bad},
      {"99999999999", "(I11)", 0, RdStat::bad}, {"2147483647", "(I10)", 2147483647, RdStat::ok},
  };
  for (const auto& c : ints) {
    int v = -99;
    EXPECT_EQ(read_buf(c.rec, c.layout, v), c.st) << '"' << c.rec << "\" " << c.layout;
    if (c.st == RdStat::ok) EXPECT_EQ(v, c.v) << '"' << c.rec << "\" " << c.layout;
  }
  double d = 0;
  EXPECT_EQ(read_buf("0.1", "(F3.1)", d), RdStat::ok);
  // Fails if the value passes through single precision on its way, since 0.1f differs from 0.1.
  EXPECT_EQ(d, 0.1);
}

TEST_F(TextRecords, TextFieldsOnInput) {
  Text4 a, b, c, e;
  int hour = 0;
  ASSERT_EQ(read_buf("ABCDEFGHIJKL", "(A2, A6, A, A4)", a, b, c, e), RdStat::ok);
  EXPECT_EQ(str(a), "AB  ");    // shorter field: left-justified, blank-filled
  EXPECT_EQ(str(b), "EFGH");    // longer field: its rightmost characters
  EXPECT_EQ(str(c), "IJKL");    // A alone: as many characters as the item holds
  EXPECT_EQ(str(e), "    ");    // past the end of the record: blanks
  // 2X skips "07" and the next two characters go into the int as text. Only their return through
  // A2 is checked; the number the int then holds is not.
  ASSERT_EQ(read_buf("0712", "(2X, A2)", as_text(hour)), RdStat::ok);
  Text<2> back;
  write_buf(back, "(A2)", as_text(hour));
  EXPECT_EQ(str(back), "12");
}

// A reading record read in two passes over the same record.
TEST_F(TextRecords, SecondPassOverTheSameRecord) {
  // Each group takes 14 columns: A4, A4 and F6.2 in the first pass. After T1 goes back to column
  // 1, the second pass picks the phase from column 6 and the weight from column 8 of each group.
  const std::string rec = "ABC  P 1 12.34XYZ  S 2  5.60";
  Text4 stn[6], rmk[6], ph[6];
  float t[6] = {};
  int wt[6] = {};
  // Items must follow the order of the layout, all 18 of the first pass before the 12 of the
  // second, hence two loops. The record holds two groups; the other four lie past its end and read
  // as blanks and zeros.
  std::vector<Item> items;
  for (int g = 0; g < 6; ++g) {
    items.push_back(make_item(stn[g]));
    items.push_back(make_item(rmk[g]));
    items.push_back(make_item(t[g]));
  }
  for (int g = 0; g < 6; ++g) {
    items.push_back(make_item(ph[g]));
    items.push_back(make_item(wt[g]));
  }
  ASSERT_EQ(read_buf_items(rec, "(6(2A4, F6.2), T1, 6(5X, A1, 1X, I1, 6X))", items.data(), int(items.size())),
            RdStat::ok);
  EXPECT_EQ(str(stn[1]), "XYZ ");
  EXPECT_EQ(t[0], 12.34f);
  EXPECT_EQ(t[1], 5.6f);
  EXPECT_EQ(str(ph[0]), "P   ");
  EXPECT_EQ(str(ph[1]), "S   ");
  EXPECT_EQ(wt[0], 1);
  EXPECT_EQ(wt[1], 2);
  EXPECT_EQ(wt[2], 0);
}

TEST_F(TextRecords, ReversionOnInput) {
  std::string text;
  for (int r = 0; r < 2; ++r) {
    // Four blanks and a three-character number make one F7.1 field.
    for (int i = 0; i < 20; ++i) text += "    " + std::to_string(r) + "." + std::to_string(i % 10);
    text += "\r\n";  // either line end is accepted
  }
  text += "  1  2  3\n  4  5  6\n  7  8  9\n 10 11 12\nlast\n";
  wd.put("in", text);
  float v[25];
  // Twenty values come from the first record and five from the second; the 15 left there are
  // dropped, so the next read begins at "  1  2  3".
  read("in", "(20F7.1)", range(v, 25));
  EXPECT_EQ(v[19], 0.9f);
  EXPECT_EQ(v[20], 1.0f);
  EXPECT_EQ(v[24], 1.4f);
  int k[4];
  read("in", "(3I3)", range(k, 4));  // the rest of the second record is not used
  EXPECT_EQ(k[3], 4);
  // The slash leaves 8 and 9 unread and takes the second value from the following record.
  read("in", "(I3, /, I3)", k[0], k[1]);
  EXPECT_EQ(k[0], 7);
  EXPECT_EQ(k[1], 10);
  Text4 w;
  read("in", "(A4)", w);
  EXPECT_EQ(str(w), "last");
  EXPECT_EQ(try_read("in", "(A4)", w), RdStat::eof);
  EXPECT_EQ(read_buf("1", "(I1, /, I1)", k[0], k[1]), RdStat::eof);  // a buffer is one record
}

TEST_F(TextRecords, UnreadableRecordsAndEndOfFile) {
  wd.put("in", "  12\n  x3\n  45\n");
  int v = 0;
  read("in", "(I4)", v);
  EXPECT_EQ(try_read("in", "(I4)", v), RdStat::bad);
  read("in", "(I4)", v);  // a bad record is consumed
  EXPECT_EQ(v, 45);
  EXPECT_EQ(try_read("in", "(I4)", v), RdStat::eof);

  rewind_file("in");
  read("in", "(I4)", v);
  const std::string bad = stops_with_status_1([&] { read("in", "(I4)", v); });
  EXPECT_NE(bad.find("\"in\""), std::string::npos) << bad;
  EXPECT_NE(bad.find("line 2"), std::string::npos) << bad;
  read("in", "(I4)", v);
  const std::string eof = stops_with_status_1([&] { read("in", "(I4)", v); });
  EXPECT_NE(eof.find("end of file after line 3"), std::string::npos) << eof;
}

// --- Free-form records ---------------------------------------------------------------

TEST_F(TextRecords, FreeFormInput) {
  wd.put("in",
         "1 2\n3 4\n5\n"
         "2.9, -2.9\n"
         "3*1.5 7\n"
         "1,,3 , ,5\n"
         "8 9 / 10\n"
         "\n  \n 11\n"
         "ab 'c d' \"e\"\"f\"\n"
         "2* 4\n");
  int i1 = 0, i2 = 0, i3 = 0;
  // A read takes as many records as its items need: 1 and 2 from the first, 3 from the second, and
  // the 4 is discarded.
  read_free("in", i1, i2, i3);
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(i2, 2);
  EXPECT_EQ(i3, 3);
  read_free("in", i1);  // starts after the record holding 3 and 4
  EXPECT_EQ(i1, 5);
  read_free("in", i1, i2);
  // Reals read into integers lose their fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(i1, 2);
  EXPECT_EQ(i2, -2);
  float r[4];
  // The repeat count 3*1.5 supplies three values.
  read_free("in", range(r, 4));
  EXPECT_EQ(r[0], 1.5f);
  EXPECT_EQ(r[2], 1.5f);
  EXPECT_EQ(r[3], 7.0f);
  // The -1 entries reveal null values: nothing between two commas leaves the variable as it was,
  // here k[1] and k[3].
  int k[5] = {-1, -1, -1, -1, -1};
  read_free("in", range(k, 5));
  EXPECT_EQ(k[0], 1);
  EXPECT_EQ(k[1], -1);
  EXPECT_EQ(k[2], 3);
  EXPECT_EQ(k[3], -1);
  EXPECT_EQ(k[4], 5);
  int s[4] = {-1, -1, -1, -1};
  // The slash ends the read at once: s[2] and s[3] keep their values and the 10 is never taken.
  read_free("in", range(s, 4));
  EXPECT_EQ(s[1], 9);
  EXPECT_EQ(s[2], -1);
  read_free("in", i1);  // empty records are passed over
  EXPECT_EQ(i1, 11);
  Text4 a, b, c;
  // Quotes let a text contain a blank, and a doubled quote inside them stands for one.
  read_free("in", a, b, c);
  EXPECT_EQ(str(a), "ab  ");
  EXPECT_EQ(str(b), "c d ");
  EXPECT_EQ(str(c), "e\"f ");
  int n[3] = {-1, -1, -1};
  // A count with no value after the star, 2*, passes over two variables, and the 4 goes to the
  // third.
  read_free("in", range(n, 3));
  EXPECT_EQ(n[0], -1);
  EXPECT_EQ(n[2], 4);
  EXPECT_EQ(try_read_free("in", i1), RdStat::eof);
}

TEST_F(TextRecords, FreeFormInputErrors) {
  wd.put("in", "1 x 3\n1 2\n");
  int v[3] = {};
  EXPECT_EQ(try_read_free("in", range(v, 3)), RdStat::bad);
  EXPECT_EQ(try_read_free("in", range(v, 3)), RdStat::eof);  // the read ran out of records
  for (const char* bad : {"1.5.2", "1e", "--1", "3000000000", "'a'", "0*4", "1e99"}) {
    // Closed before the file is replaced, so the next read opens the new content from its start.
    close_all_files();
    wd.put("one", std::string(bad) + "\n");
    float x = 0;
    int i = 0;
    EXPECT_EQ(try_read_free("one", i), RdStat::bad) << bad;
    // The failed read consumed the record, so the real read needs a rewind to see it.
    rewind_file("one");
    // 3000000000 is too large for an int but a valid real, so it is left out of this check.
    if (std::string(bad) != "3000000000") EXPECT_EQ(try_read_free("one", x), RdStat::bad) << bad;
  }
  wd.put("in2", "1\n");
  int a = 0, b = 0;
  const std::string err = stops_with_status_1([&] { read_free("in2", a, b); });
  EXPECT_NE(err.find("\"in2\""), std::string::npos) << err;
  // Values read before the end of the file stay stored.
  EXPECT_EQ(a, 1);
}

TEST_F(TextRecords, FreeFormOutput) {
  write_free("f", 3);
  write_free("f", " iteration: ", 2);
  // The third character is a blank and is written too: a text item keeps its full width and gets
  // no separator from the next.
  const Text<3> ab{{'a', 'b', ' '}};
  write_free("f", ab, ab, 1.5f);
  // Reals take 16 columns with seven significant digits. Zero and sizes from 0.1 up to 1e7 print
  // in fixed form, others with an exponent; the choice follows rounding, so 9999999.7 below
  // becomes 0.1000000E+08.
  write_free("f", 123.456f, 0.05f, 1e7f, -2.5e-10);
  write_free("f", 9999999.7, 0.0f, -0.1f, 1234567.0f);
  const int many[7] = {1, 2, 3, 4, 5, 6, 7};
  // Integers take 13 columns, so six fill 78; a seventh would make 91 and goes to a new record.
  write_free("f", range(many, 7));
  EXPECT_EQ(content("f"),
            "            3\n"
            "  iteration:             2\n"
            " ab ab         1.500000\n"
            "        123.4560   0.5000000E-01   0.1000000E+08  -0.2500000E-09\n"
            "   0.1000000E+08        0.000000      -0.1000000        1234567.\n"
            "            1            2            3            4            5            6\n"
            "            7\n");
}

// What free-form output writes, free-form input reads back to seven digits.
TEST_F(TextRecords, FreeFormRoundTrip) {
  float v[30], back[30];
  for (int i = 0; i < 30; ++i) v[i] = float((i - 15) * 1234.567 / (i + 1));
  // These two lie outside the fixed-form range, so the exponent form is read back as well.
  v[3] = 1.0e-5f;
  v[4] = 3.0e9f;
  write_free("angles", range(v, 30));
  for (const auto& l : wd.lines("angles")) EXPECT_LT(l.size(), 80u);
  rewind_file("angles");
  read_free("angles", range(back, 30));
  // Rounding to seven digits costs at most 5e-7 of the value. Entry 15 is exactly zero, so its
  // tolerance is zero too.
  for (int i = 0; i < 30; ++i) EXPECT_NEAR(back[i], v[i], std::abs(v[i]) * 1e-6) << i;
}

TEST_F(TextRecords, ConsoleRecord) {
  testing::internal::CaptureStdout();
  // A leading blank, 40 characters of text and two reals of 16 make 73 columns; the third real
  // would reach 89 and starts a new record.
  write_console_free("Error in intmap - position off the map: ", 1.5f, 2.0f, -3.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Error in intmap - position off the map:         1.500000        2.000000\n"
            "       -3.000000\n");
}

// --- Files ---------------------------------------------------------------------------

TEST_F(TextRecords, OpenedButNeverWrittenKeepsItsContent) {
  wd.put("output.txt", "earlier run\n");
  open_file("output.txt");
  close_file("output.txt");
  // Opened a second time without reading or writing, so closing everything at once is covered as
  // well as closing by name.
  open_file("output.txt");
  close_all_files();
  EXPECT_EQ(wd.get("output.txt"), "earlier run\n");
  // A missing file that is opened and closed with no read or write in between is created empty.
  open_file("new.txt");
  close_all_files();
  EXPECT_TRUE(wd.exists("new.txt"));
  EXPECT_EQ(wd.get("new.txt"), "");
}

TEST_F(TextRecords, FirstWriteReplacesTheRest) {
  wd.put("a", "one\ntwo\nthree\n");
  open_file("a");
  write("a", "(\"A\")");
  EXPECT_EQ(content("a"), "A\n");

  wd.put("b", "one\ntwo\nthree\n");
  Text<3> t;
  // Reading one record puts the position after "one", so the write keeps that record and drops
  // "two" and "three". The second write follows the first without cutting again.
  read("b", "(A3)", t);
  write("b", "(\"B\")");
  write("b", "(\"C\")");
  EXPECT_EQ(content("b"), "one\nB\nC\n");

  wd.put("fort.47", "old\nold\n");  // written without an open
  write("fort.47", "(I2)", 47);
  EXPECT_EQ(content("fort.47"), "47\n");
}

TEST_F(TextRecords, RewindReadsAgainAndWritesAnew) {
  write("p", "(I1)", 1);
  write("p", "(I1)", 2);
  int v = 0;
  EXPECT_EQ(try_read("p", "(I1)", v), RdStat::eof);  // nothing follows the records written
  rewind_file("p");
  read("p", "(I1)", v);
  EXPECT_EQ(v, 1);
  rewind_file("p");
  // The first write after a rewind discards both earlier records, not just the one it overwrites.
  write("p", "(I1)", 3);
  EXPECT_EQ(content("p"), "3\n");
}

TEST_F(TextRecords, OpenAndCloseAreIdempotent) {
  wd.put("in", "1\n2\n");
  int v = 0;
  read("in", "(I1)", v);
  open_file("in");  // already open: the position stays
  read("in", "(I1)", v);
  EXPECT_EQ(v, 2);
  close_file("in");
  close_file("in");
  close_file("never");
  EXPECT_FALSE(file_is_open("in"));
  EXPECT_FALSE(wd.exists("never"));
  read("in", "(I1)", v);  // reopened from the start
  EXPECT_EQ(v, 1);
  open_file("angle.0007   ");  // a name built in a blank-filled field
  EXPECT_TRUE(file_is_open("angle.0007"));
  close_all_files();
  EXPECT_TRUE(wd.exists("angle.0007"));
}

TEST_F(TextRecords, MissingOldFileStops) {
  // With true as second argument the file must already exist, and the stop comes at the open
  // instead of at the first read.
  const std::string err = stops_with_status_1([] { open_file("RAYTRAC", true); });
  EXPECT_NE(err.find("RAYTRAC"), std::string::npos) << err;
  EXPECT_FALSE(file_is_open("RAYTRAC"));
  EXPECT_FALSE(wd.exists("RAYTRAC"));
}

// Reading never creates a file: a missing input read with or without a recovery stays
// missing and is named as such; the first write of a missing file creates it.
TEST_F(TextRecords, ReadingAMissingFileCreatesNothing) {
  int v = 0;
  // Opening a missing file without that requirement succeeds; the absence is reported only when a
  // record is demanded.
  open_file("stns");
  EXPECT_TRUE(file_is_missing("stns"));
  const std::string err = stops_with_status_1([&] { read_free("stns", v); });
  EXPECT_EQ(err, "quelvox14: file \"stns\": missing: the file does not exist\n");
  EXPECT_EQ(stops_with_status_1([&] { read("MOD", "(I3)", v); }),
            "quelvox14: file \"MOD\": missing: the file does not exist\n");
  // A read that can recover sees a missing file as one with no records, hence eof and not bad.
  EXPECT_EQ(try_read("EQKS", "(I3)", v), RdStat::eof);
  close_all_files();
  for (const char* f : {"stns", "MOD", "EQKS"}) EXPECT_FALSE(wd.exists(f)) << f;

  // The failed read leaves the name usable: the write that follows creates the file and clears its
  // missing state.
  EXPECT_EQ(try_read("f19.txt", "(I3)", v), RdStat::eof);
  write("f19.txt", "(I3)", 7);
  EXPECT_FALSE(file_is_missing("f19.txt"));
  EXPECT_EQ(content("f19.txt"), "  7\n");
}

// The access mode of the open descriptor of a file (O_RDONLY, O_WRONLY or O_RDWR), -1 when
// the file is not open in this process.
int open_mode(const std::filesystem::path& file) {
  // The links in /proc/self/fd hold resolved absolute paths, so the name is resolved before
  // comparing. The file must exist, or canonical throws.
  const auto want = std::filesystem::canonical(file);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error code form does not throw: a descriptor that cannot be read as a link yields an
    // empty path, which matches nothing.
    if (std::filesystem::read_symlink(fd.path(), ec) != want) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string key; info >> key;) {
      std::string value;
      info >> value;
      // The kernel gives the flags in octal; the two lowest bits are the access mode.
      if (key == "flags:") return int(std::stol(value, nullptr, 8) & 3);
    }
  }
  return -1;
}

// An existing input is opened for reading only, so its bytes cannot change; it becomes
// writable with its first record written.
TEST_F(TextRecords, InputsAreOpenedForReadingOnly) {
  wd.put("CNTL", "1 2\n3\n");
  int a = 0, b = 0;
  read_free("CNTL", a, b);
  EXPECT_EQ(a + b, 3);
  EXPECT_EQ(open_mode(wd.path() / "CNTL"), O_RDONLY);
  // The position is after "1 2", so the switch to writing must keep that record and replace only
  // the "3".
  write("CNTL", "(I1)", 4);
  EXPECT_EQ(open_mode(wd.path() / "CNTL"), O_RDWR);
  EXPECT_EQ(content("CNTL"), "1 2\n4\n");
}

// A UTF-8 byte-order mark before the first record is skipped, after a rewind too; one
// inside the file is data.
TEST_F(TextRecords, ByteOrderMarkBeforeTheFirstRecordIsSkipped) {
  // The literal is split before the 3 because a hex escape takes in following hex digits and would
  // read \xBF3 as one character.
  wd.put("in", "\xEF\xBB\xBF  12\n\xEF\xBB\xBF" "3\n");
  int v = 0;
  read("in", "(I4)", v);
  EXPECT_EQ(v, 12);
  // The three bytes of the second mark fall inside the I4 field and are not digits.
  EXPECT_EQ(try_read("in", "(I4)", v), RdStat::bad);
  rewind_file("in");
  read_free("in", v);
  EXPECT_EQ(v, 12);
}

// A record quoted in a message is cut to its first 100 characters.
TEST_F(TextRecords, LongRecordsAreCutInMessages) {
  wd.put("in", std::string(1000000, 'x') + "\n");
  int v = 0;
  const std::string err = stops_with_status_1([&] { read_free("in", v); });
  EXPECT_NE(err.find("\"" + std::string(100, 'x') + "...\""), std::string::npos) << err.substr(0, 300);
  // Bounds the whole message, so the million-character record cannot slip in elsewhere.
  EXPECT_LT(err.size(), 300u);
}

}  // namespace

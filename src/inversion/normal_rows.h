// The separated rows of an event added to the packed normal equations. Numbering the
// parameters, the hit counts and the right-hand sides follow the events in order; the terms
// of the matrix can be added later and by several threads, each owning some rows of the
// matrix and adding every event's terms to them in event order, so that every element gets
// the same additions in the same order as when each row is added as it comes.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The separated rows of one event over the inversion parameters they touch.
struct SeparatedRows {
  int nrows = 0;
  std::vector<int> params;  // inversion parameters with a value in some row, increasing
  std::vector<float> res;   // right-hand side of each row
  std::vector<float> g;     // value of row k for params[c] at g[k * params.size() + c]
};

// An event's rows as the packed matrix takes them: columns in increasing solution index,
// short gaps filled with zero columns, so that the positions of a run of columns lie side by
// side in every row of the matrix.
struct MatrixRows {
  int nrows = 0, ncols = 0;
  int first_new = 1, last_new = 0;  // rows of the triangle the event opens (zero before its terms)
  std::vector<int> sol;             // solution index of each column
  std::vector<int> runs;            // first column of each run of consecutive indices, then ncols
  std::vector<double> g;            // value of row k for column c at g[k * ncols + c]
  bool plain = false;               // every value finite and between 2^-40 and 2^40 in size, or 0
};

// In event order: number the parameters the rows touch first (rows in order, parameters in
// increasing order within a row), count the rows touching each, add to the right-hand sides,
// and return the rows for the matrix.
std::shared_ptr<MatrixRows> number_rows(const SeparatedRows& s);

// Add the terms of the rows to the matrix rows of lane `lane` of `nlanes` (0 of 1: every row):
// each element once, its terms in row order, each sum rounded to single precision.
void add_to_matrix(const MatrixRows& m, int lane, int nlanes);

// The instructions the terms are added with (tests compare them): the best the processor
// has, AVX2, or those of every x86-64 processor. The results are the same bits.
enum class RowsIsa { best, avx2, plain };
void use_rows_isa(RowsIsa isa);

// Events' rows waiting for the matrix, in event order. Any thread may help: it takes a lane
// nobody holds and adds every waiting event's terms to that lane's rows, in event order.
class MatrixLanes {
 public:
  explicit MatrixLanes(int nlanes);
  ~MatrixLanes() { drain(); }
  MatrixLanes(const MatrixLanes&) = delete;
  MatrixLanes& operator=(const MatrixLanes&) = delete;
  void add(std::shared_ptr<const MatrixRows> rows);  // the next event's rows
  bool help();   // one lane brought up to date; false when no lane waits or every one is held
  void drain();  // every event's terms added, on several threads; no other thread may help meanwhile

 private:
  bool help_lane(int l);
  struct Lane {
    long next = 0;  // the first event whose terms the lane has not added
    bool busy = false;
  };
  std::mutex m_;
  std::deque<std::shared_ptr<const MatrixRows>> events_;
  long base_ = 0, end_ = 0;  // event numbers of events_.front() and one past events_.back()
  std::vector<Lane> lanes_;
  int start_ = 0;  // where the search for a lane begins, turning
};

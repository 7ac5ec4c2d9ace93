// Events of one pass located on several threads. The driver reads events ahead of their
// turn, worker threads locate them on working records of their own, trace them at their
// final positions and separate their rows, and hold back whatever must happen in event order
// (records written, order-dependent sums); the driver then takes each event's results in
// event order, as if it had just made them itself.
#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "inversion/forward.h"
#include "inversion/normal_rows.h"
#include "inversion/separation.h"
#include "raytrace/ray_shooting.h"
#include "shared/in_order.h"
#include "shared/records.h"
#include "shared/text_files.h"

// What reading an event changes besides its slot: the event and reading counts and the
// places in the event files.
struct ReaderState {
  int neqs, nbls, nsht, nevtot, nobtot, npobs, nsobs, nexob, neqob;
  NTEMP_t ntemp;
  NRDSTA_t nrd;
  FilePlace eqks, blas, shot;
  static ReaderState now();
  void set_counts() const;       // counts and reading counts as they stood
  void set_file_places() const;  // the event files read again from where they stood
};

// What the location, forward step and separation of event ne take from the event counts:
// whether it is an earthquake or a blast for the pass, and weighted as an explosion.
struct EventKind {
  bool quake, blast, explosion;
  bool operator==(const EventKind&) const = default;
};
EventKind kind_of(int ne, int neqs, int nbls, int neqs0);

// The shared per-event entries of one slot, to put back a slot read or located ahead of
// its turn when the event that should have filled it differs.
struct SlotSave {
  int ne = 0;
  int evmin, evlatd, evhr, evlond, kobs, evday;
  float evsec, evlatm, evlonm, evxyz[3], evmag, evrmsw, evtrms;
  int iparok[MAXOBS];
  Text4 evdate;
  int iobsta[MAXOBS], iphs[MAXOBS];
  float obswt[MAXOBS], tobs[MAXOBS], delta[MAXOBS];
  Text4 obrmk[MAXOBS];
  void take(int slot);
  void put_back() const;
};

// The working records a location of event ne leaves for the steps that follow it.
struct Working {
  int nobs = 0;
  bool weights = false, angles = false;
  std::vector<float> res, dthyp, delta, raypt, ttpath, wtobs, azim, toa;
  std::vector<int> nraypt, kcurv, kdip;
  float hstep = 0.0f;
  int mfast = 0;
  bool shooting = false;  // ray shooting: its records go on too
  ShootingCarry carry;
  // From the calling thread's records; of a shot (not located) without the ray angles.
  void take(int ne, int nit, bool final_weights = false, bool located = true);
  void put(int ne) const;      // into the calling thread's records
};

// One event of a batch, in the order of the sequential run.
struct BatchEvent {
  int ne = 0, kfile = 0;
  bool end = false;               // the event loop ends here; nothing to locate
  HeldSteps read_steps;           // separators and the reader's records
  std::exception_ptr read_error;  // a stop while reading
  SlotSave before_read;           // pass 0: the slot before the event was read into it
  ReaderState after_read;         // the reader's state once the event was read
  // Filled by the worker that located the event.
  HeldSteps steps;
  std::exception_ptr error;
  SlotSave before_locate;  // the slot as read, for a location made again in its turn
  int nwr = 0;
  bool in_turn = false;  // the location must be made in its turn
  EventKind seen{};      // how the location took the event
  Working work;
  // The forward step and the separation, made after the location (traced), their held
  // effects in steps; the hit counts added and the rows taken into the normal equations in
  // the event's turn.
  bool traced = false, separated = false;
  DerivativeSink sink;
  EventRows rows;
  std::atomic<bool> done{false};
  // What the turn has taken is let go (the reading's state stays for a drop).
  void release() {
    steps = HeldSteps{};
    work = Working{};
    sink.hits = {};
    rows = EventRows{};
  }
};

// The event loops: earthquakes, blasts, shots.
enum class Loop { quakes, blasts, shots };

// What the workers do: locate the earthquakes and blasts and then trace and separate them
// when the run asks for it (in the earthquake loop only an event keeping 4 weighted
// readings); trace and weight the shots; and help to bring the matrix lanes up to date.
struct AheadWork {
  Loop loop = Loop::quakes;
  bool trace = false;
  MatrixLanes* lanes = nullptr;
};

// Worker threads locating the events of a batch in order of their position, never more
// than a window ahead of the event whose turn it is; the caller takes each one with wait()
// in that order.
class LocatePool {
 public:
  using Locate = void (*)(int ne, int nit, int& nwr);
  LocatePool(std::vector<std::unique_ptr<BatchEvent>>& events, int nit, Locate locate, int threads,
             const AheadWork& ahead);
  ~LocatePool() { finish(); }
  // Until e is located; false when the workers were stopped before they took it.
  bool wait(BatchEvent& e);
  void turn(int j);  // event j's turn has come
  void finish();     // no further events are taken; the workers are joined
  bool finished() const { return finished_; }

 private:
  void work();
  template <class F>
  void traced(BatchEvent& e, F&& steps);
  void trace(BatchEvent& e);
  void trace_shot(BatchEvent& e);
  std::vector<std::unique_ptr<BatchEvent>>& events_;
  const int nit_;
  const Locate locate_;
  const AheadWork ahead_;
  const int window_;
  std::atomic<int> turn_{0};
  const HYPINV_t* main_hypinv_;
  const FASTRC_t* main_fastrc_;
  const int main_mfast_;     // the search mode and step length as the driver has them, for
  const float main_hstep_;   // the shots, whose forward step follows no location
  const ShootingCarry main_shooting_;
  std::atomic<int> next_{0};
  std::atomic<bool> quit_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
  bool finished_ = false;
};

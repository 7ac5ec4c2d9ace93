#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <string>


#include "driver/event_batch.h"
#include "driver/input.h"
#include "inversion/backup.h"
#include "inversion/damped_step.h"
#include "inversion/decision.h"
#include "inversion/forward.h"
#include "inversion/location.h"
#include "inversion/reset.h"
#include "inversion/resolution.h"
#include "inversion/separation.h"
#include "model/velocity_grid.h"
#include "raytrace/shooting_grid.h"
#include "reporting/reports.h"
#include "shared/datetime.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"
#include "shared/threads.h"

constexpr DriverCalls REAL_CALLS = {
    &INPUT1, &INPUT5, &STRT,   &INPUT2, &INPUT3, &BLDRTGRD, &BLDMAPRT, &DATETIME, &INPUT4, &lower_event_counts, &LOCEQK,
    &FORWRD, &MEDDER, &PARSEP, &OUTRES, &OUTLIS, &DECIDE,   &VELADJ,   &OUTADJ,   &RESCOV, &VELBKU,             &OUTEND,
    true,
};
DriverCalls RUN_CALLS = REAL_CALLS;

namespace {

constexpr const char* LISTING = "output.txt";

// The driver's own values, kept for the whole run.
struct RunState {
  int nit = 0;
  int istop = 0;
  int ibackup = 0;
  int nwr = 0;
  int announced = 0;  // events the control file announces
  Text<26> dash;
};

// Outcome of an event loop or a decision.
enum class Next { go_on, stop_banner, end_run };

// The event separator: a blank and 130 hyphens.
void separator(const RunState& r) { write(LISTING, "(1X, 5A26)", r.dash, r.dash, r.dash, r.dash, r.dash); }

// Write out the listing and the iteration summary, so that a long run can be followed.
void progress() {
  flush_file(LISTING);
  flush_file("itersum.txt");
}

// The time line under an iteration banner.
void time_line() {
  Text<11> date;
  Text<8> time;
  RUN_CALLS.DATETIME(date, time);
  write(LISTING, R"~(("time: ", A8))~", time);
}

// The separation in the event's turn: with lanes (where the real routines are called), the
// matrix terms follow those of the events before through the lanes.
void separate_in_turn(int ne, RunState& r, MatrixLanes* lanes) {
  if (lanes)
    separate_and_add(ne, r.nwr, lanes);
  else
    RUN_CALLS.PARSEP(ne, r.nwr);
}

// Trace event ne at its final position, separate it and report it as the switches ask. An
// event traced and separated ahead of its turn (its held effects already replayed) adds its
// hit counts and rows now, the matrix terms through the lanes.
void trace_and_report(int ne, RunState& r, const BatchEvent* ahead = nullptr, MatrixLanes* lanes = nullptr) {
  const CONTRL_t& c = CONTRL;
  if (ahead) {
    ahead->sink.add_hits();
    if (ahead->separated) add_event_rows(ne, r.nwr, ahead->rows, lanes);
  } else if (c.kout3 != 0 || c.nitmax > 0 || c.kout2 <= 1) {
    RUN_CALLS.FORWRD(ne);
    if (c.nitmax > 0 || c.kout2 <= 1) separate_in_turn(ne, r, lanes);
  }
  if (r.nit == c.nitmax && c.kout2 < 2) RUN_CALLS.OUTRES(ne);
  if (r.nit == c.nitmax && c.kout >= 3) RUN_CALLS.OUTLIS(ne);
}

// Trace shot ne, weight it and separate it as the switches ask; one traced and weighted
// ahead of its turn adds its counts, hit counts and rows now.
void trace_shot(int ne, RunState& r, const BatchEvent* ahead = nullptr, MatrixLanes* lanes = nullptr) {
  const CONTRL_t& c = CONTRL;
  if (ahead) {
    ahead->sink.add_hits();
    CONTRL.nswrt += ahead->rows.nwr;
    if (ahead->separated) add_event_rows(ne, r.nwr, ahead->rows, lanes);
    return;
  }
  RUN_CALLS.FORWRD(ne);
  RUN_CALLS.MEDDER(ne);
  if (c.nitmax > 0 || c.kout2 <= 1) separate_in_turn(ne, r, lanes);
}

// An event left with fewer than 4 weighted readings: in pass 0 it is dropped (counts
// lowered, the next event of its file takes the slot); in a later pass the run stops.
Next drop_event(const RunState& r, int kfile) {
  if (r.nit > 0) return Next::stop_banner;
  RUN_CALLS.lower_event_counts(kfile);
  return Next::go_on;
}

// Locate, trace and separate the earthquakes.
Next earthquake_loop(RunState& r) {
  const CONTRL_t& c = CONTRL;
  int ne = 1;
  for (;;) {
    if (r.nit == 0 || c.kout2 == 0) separator(r);
    if (r.nit == 0) RUN_CALLS.INPUT4(ne, 4);
    if (ne > c.neqs) return Next::go_on;
    RUN_CALLS.LOCEQK(ne, r.nit, r.nwr);
    if (r.nwr >= 4) {
      trace_and_report(ne, r);
      if (r.nwr >= 4) ++ne;
    }
    progress();
    if (r.nwr < 4 && drop_event(r, 4) == Next::stop_banner) return Next::stop_banner;
    if (ne > c.neqs) return Next::go_on;
  }
}

// Locate, trace and separate the blasts (and the earthquakes while their hypocentres are held).
Next blast_loop(RunState& r) {
  const CONTRL_t& c = CONTRL;
  NTEMP_t& t = NTEMP;
  write(LISTING, R"~((/, 2X, "Following ", I5, " Events are Blasts with Unknown", " Origin Time"))~", c.nbls);
  int counter = 1;
  for (;;) {
    const int ne = c.neqs + counter;
    int kfile;
    for (;;) {
      kfile = 8;
      if (r.nit == 0 || c.kout2 == 0) separator(r);
      if (c.nfixit > r.nit && ne <= t.neqs0) kfile = 4;
      if (r.nit != 0) break;
      RUN_CALLS.INPUT4(ne, kfile);
      if (ne > t.neb0) return Next::go_on;
      if (!(ne > t.neqs0 && kfile == 4)) break;
    }
    // No test after the location: a blast is traced and separated whatever it left, and
    // the count that separation gives decides whether it stays.
    RUN_CALLS.LOCEQK(ne, r.nit, r.nwr);
    trace_and_report(ne, r);
    progress();
    if (r.nwr >= 4) ++counter;
    else if (drop_event(r, kfile) == Next::stop_banner) return Next::stop_banner;
    if (counter > c.nbls) return Next::go_on;
  }
}

// The events of a pass read ahead and located on worker threads, then taken in event order
// with exactly the effects the one-thread loops above have. Each event is read ahead as if
// every event before it stays; when one is dropped in pass 0, the events read after it are
// put back and read again into the slots they take in the one-thread run. With the real
// routines the workers also trace and separate each event, and help to add the rows to the
// normal matrix.
//
// The workers read the event counts, so while they run the counts stay as reading the whole
// batch left them; reading an event can lower them (an event discarded), but never so that
// an event read before takes another kind. The counts as they stood after an event's reading
// are set where the batch ends, and at every turn once no worker runs; the loops test the
// counts of the turn (counts_after).
class Batch {
 public:
  explicit Batch(int nit) : nit_(nit) {}
  // Events located ahead of an end the loop takes early (a stop banner) are put back.
  ~Batch() { discard_after(taken_); }
  int size() const { return int(ev_.size()); }
  bool full() const { return size() >= (nit_ == 0 ? 32 : MAXEV) * thread_count(); }

  // Read the next event into slot ne (reading does what the loop does before a location,
  // holding its records); false when the loop ends there or reading stopped.
  template <class F>
  bool read(int ne, F&& reading) {
    ev_.push_back(std::make_unique<BatchEvent>());
    BatchEvent& e = *ev_.back();
    e.ne = ne;
    e.before_read.take(ne);
    held_steps() = &e.read_steps;
    try {
      reading(e);
    } catch (...) {
      e.read_error = std::current_exception();
    }
    held_steps() = nullptr;
    e.after_read = ReaderState::now();
    e.before_locate.take(ne);
    return !e.end && !e.read_error;
  }

  // Read the events k = first, first + 1, ... into their slots while the batch has room and
  // k is within the count as it stands (the first one always); reading(e, ne) reads one.
  template <class Slot, class F>
  void read_all(int first, const int& count, Slot slot, F&& reading) {
    for (int k = first; !full() && (k == first || k <= count); ++k)
      if (!read(slot(k), [&](BatchEvent& e) { reading(e, slot(k)); })) break;
  }

  // The workers start on the events of the loop.
  void start(Loop loop, MatrixLanes& lanes) {
    AheadWork ahead;
    loop_ = ahead.loop = loop;
    ahead.trace = trace_ahead();
    ahead.lanes = &lanes;
    if (ahead.trace) lanes_ = &lanes;  // with stand-ins every event adds its rows at once
    pool_ = std::make_unique<LocatePool>(ev_, nit_, RUN_CALLS.LOCEQK, thread_count(), ahead);
  }

  // The workers trace, weight and separate the events when the routines are the real ones.
  static bool trace_ahead() {
    return RUN_CALLS.FORWRD == &FORWRD && RUN_CALLS.MEDDER == &MEDDER && RUN_CALLS.PARSEP == &PARSEP;
  }

  // Event j's turn: what its reading wrote, then its location's (or a shot's forward step's)
  // results as if made now; false when the loop ends at this event.
  bool take(int j, RunState& r) {
    BatchEvent& e = *ev_[std::size_t(j)];
    taken_ = j;
    pool_->turn(j);
    e.read_steps.replay();
    if (e.read_error) {
      discard_after(j);
      std::rethrow_exception(e.read_error);
    }
    if (pool_->finished()) e.after_read.set_counts();
    if (e.end) return false;
    const ReaderState& n = e.after_read;
    if (!pool_->wait(e) || e.in_turn || e.seen != kind_of(e.ne, n.neqs, n.nbls, n.ntemp.neqs0)) {
      // Not located, located as another kind or needing its turn: locate it here and now
      // (a shot is traced in its turn).
      pool_->finish();
      e.after_read.set_counts();
      e.before_locate.put_back();
      e.traced = false;
      if (loop_ != Loop::shots) RUN_CALLS.LOCEQK(e.ne, nit_, r.nwr);
      return true;
    }
    e.steps.replay();
    if (e.error) {
      discard_after(j);
      std::rethrow_exception(e.error);
    }
    e.work.put(e.ne);
    if (loop_ != Loop::shots) r.nwr = e.nwr;
    return true;
  }

  // Event j's forward step, separation and reports in its turn; what it held is let go.
  void trace_and_report(int j, int ne, RunState& r) {
    BatchEvent& e = *ev_[std::size_t(j)];
    ::trace_and_report(ne, r, e.traced ? &e : nullptr, lanes_);
    e.release();
  }
  void trace_shot(int j, int ne, RunState& r) {
    BatchEvent& e = *ev_[std::size_t(j)];
    ::trace_shot(ne, r, e.traced ? &e : nullptr, lanes_);
    e.release();
  }

  // The event counts after event j's turn, as the one-thread loop has them.
  const CONTRL_t& counts_after(int j) {
    if (!pool_->finished()) {
      const ReaderState& n = ev_[std::size_t(j)]->after_read;
      turn_counts_.neqs = n.neqs;
      turn_counts_.nbls = n.nbls;
      turn_counts_.nsht = n.nsht;
      return turn_counts_;
    }
    return CONTRL;
  }

  int kfile(int j) const { return ev_[std::size_t(j)]->kfile; }

  // Event j leaves its slot: the workers stop, the events read after it are put back and
  // the event files read again from where they stood after it.
  void drop(int j) {
    discard_after(j);
    ev_[std::size_t(j)]->after_read.set_file_places();
  }

 private:
  void discard_after(int j) {
    const bool batch_counts = pool_ && !pool_->finished();  // not yet those of a turn
    if (pool_) pool_->finish();
    for (int m = size() - 1; m > j; --m) ev_[std::size_t(m)]->before_read.put_back();
    ev_.resize(std::size_t(j + 1));
    if (batch_counts && j >= 0) ev_[std::size_t(j)]->after_read.set_counts();
  }
  const int nit_;
  Loop loop_ = Loop::quakes;
  int taken_ = -1;
  std::vector<std::unique_ptr<BatchEvent>> ev_;
  std::unique_ptr<LocatePool> pool_;
  MatrixLanes* lanes_ = nullptr;
  CONTRL_t turn_counts_{};
};

// The earthquake loop with the events located on worker threads.
Next earthquake_loop_parallel(RunState& r) {
  const CONTRL_t& c = CONTRL;
  MatrixLanes lanes(thread_count());
  int ne = 1;
  for (;;) {
    Batch b(r.nit);
    b.read_all(ne, c.neqs, [](int k) { return k; }, [&](BatchEvent& e, int slot) {
      if (r.nit == 0 || c.kout2 == 0) separator(r);
      if (r.nit == 0) RUN_CALLS.INPUT4(slot, 4);
      e.end = slot > c.neqs;
    });
    b.start(Loop::quakes, lanes);
    for (int j = 0; j < b.size(); ++j) {
      if (!b.take(j, r)) return Next::go_on;
      if (r.nwr >= 4) {
        b.trace_and_report(j, ne, r);
        if (r.nwr >= 4) ++ne;
      }
      progress();
      if (r.nwr < 4) {
        b.drop(j);
        if (drop_event(r, 4) == Next::stop_banner) return Next::stop_banner;
      }
      if (ne > b.counts_after(j).neqs) return Next::go_on;
    }
  }
}

// The blast loop with the events located on worker threads.
Next blast_loop_parallel(RunState& r) {
  const CONTRL_t& c = CONTRL;
  const NTEMP_t& t = NTEMP;
  write(LISTING, R"~((/, 2X, "Following ", I5, " Events are Blasts with Unknown", " Origin Time"))~", c.nbls);
  MatrixLanes lanes(thread_count());
  int counter = 1;
  for (;;) {
    Batch b(r.nit);
    b.read_all(counter, c.nbls, [&](int k) { return c.neqs + k; }, [&](BatchEvent& e, int ne) {
      for (;;) {
        e.kfile = 8;
        if (r.nit == 0 || c.kout2 == 0) separator(r);
        if (c.nfixit > r.nit && ne <= t.neqs0) e.kfile = 4;
        if (r.nit != 0) break;
        RUN_CALLS.INPUT4(ne, e.kfile);
        if (ne > t.neb0) {
          e.end = true;
          return;
        }
        if (!(ne > t.neqs0 && e.kfile == 4)) break;
      }
    });
    b.start(Loop::blasts, lanes);
    for (int j = 0; j < b.size(); ++j) {
      if (!b.take(j, r)) return Next::go_on;
      const int ne = c.neqs + counter;
      b.trace_and_report(j, ne, r);
      progress();
      if (r.nwr >= 4) {
        ++counter;
      } else {
        b.drop(j);
        if (drop_event(r, b.kfile(j)) == Next::stop_banner) return Next::stop_banner;
      }
      if (counter > b.counts_after(j).nbls) return Next::go_on;
    }
  }
}

// Trace and separate the shots; they are never located.
void shot_loop(RunState& r) {
  const CONTRL_t& c = CONTRL;
  write(LISTING, R"~((/, 2X, "Following ", I5, " Events are Shots with Known", " Origin Time"))~", c.nsht);
  int counter = 1;
  do {
    const int ne = c.neqs + counter + c.nbls;
    if (r.nit == 0 || c.kout2 == 0) separator(r);
    if (r.nit == 0) {
      RUN_CALLS.INPUT4(ne, 7);
      FASTRC.mfast = 0;
      if (ne > c.nevtot) break;  // the reader discarded the last announced shots
    }
    trace_shot(ne, r);
    ++counter;
    if (r.nit == c.nitmax && c.kout2 < 2) RUN_CALLS.OUTRES(ne);
    progress();
  } while (counter <= c.nsht);
}

// The shot loop with the shots traced and weighted on worker threads.
void shot_loop_parallel(RunState& r) {
  const CONTRL_t& c = CONTRL;
  write(LISTING, R"~((/, 2X, "Following ", I5, " Events are Shots with Known", " Origin Time"))~", c.nsht);
  MatrixLanes lanes(thread_count());
  int counter = 1;
  for (;;) {
    Batch b(r.nit);
    b.read_all(counter, c.nsht, [&](int k) { return c.neqs + k + c.nbls; }, [&](BatchEvent& e, int ne) {
      if (r.nit == 0 || c.kout2 == 0) separator(r);
      if (r.nit == 0) {
        RUN_CALLS.INPUT4(ne, 7);
        FASTRC.mfast = 0;
        e.end = ne > c.nevtot;  // the reader discarded the last announced shots
      }
    });
    b.start(Loop::shots, lanes);
    for (int j = 0; j < b.size(); ++j) {
      if (!b.take(j, r)) return;
      const int ne = c.neqs + counter + c.nbls;
      b.trace_shot(j, ne, r);
      ++counter;
      if (r.nit == c.nitmax && c.kout2 < 2) RUN_CALLS.OUTRES(ne);
      progress();
      if (counter > b.counts_after(j).nsht) return;
    }
  }
}

// Take back half of the last step; the same iteration is located again.
void back_up(RunState& r) {
  write(LISTING, R"~((" ******* Variance Ratio is less than Critical Ratio", /, 12X, )~"
             R"~(" ******* Backup Parameters Halfway *******", /))~");
  RUN_CALLS.VELBKU(r.ibackup);
  r.ibackup = r.ibackup + r.istop;
  RUN_CALLS.OUTADJ(r.nit, r.istop, r.ibackup);
}

// After the event loops: go on, back up, or end the run, with the inversion step between.
Next decide_and_step(RunState& r) {
  const CONTRL_t& c = CONTRL;
  if (c.nitmax < 1) return Next::end_run;
  RUN_CALLS.DECIDE(r.istop, r.nit);
  if (r.ibackup > 2) return Next::end_run;
  if (r.istop == 2) {
    back_up(r);
    return Next::go_on;
  }
  if (r.ibackup == 2) return Next::end_run;
  if (r.nit >= c.nitmax) return Next::end_run;
  r.nit = r.nit + 1;
  write(LISTING, R"~((/, /, /, " iteration step", I3, "; simultaneous inversion"))~", r.nit);
  time_line();
  RUN_CALLS.VELADJ(r.nit);
  if (r.nit == 99) return Next::end_run;
  RUN_CALLS.OUTADJ(r.nit, r.istop, r.ibackup);
  if (c.ires != 0 && (c.ires != 3 || r.nit == 1)) RUN_CALLS.RESCOV();
  if (r.istop == 1) return Next::end_run;
  return Next::go_on;
}

// A station outside the outer nodes of the grid: a ray to it leaves the grid. Warned of
// and left in: a station that no reading uses harms nothing.
void warn_stations_off_grid() {
  const VMOD3D_t& m = VMOD3D;
  const OBSERV_t& o = OBSERV;
  if (m.nx < 1 || m.ny < 1 || m.nz < 1) return;
  const auto outside = [](float v, float lo, float hi) { return !(v >= lo && v <= hi); };
  for (int i = 1; i <= std::min(CONTRL.nsta, MAXSTA); ++i) {
    const float x = o.stxyz(1, i), y = o.stxyz(2, i), z = o.stxyz(3, i);
    if (!outside(x, m.xgrid(1), m.xgrid(m.nx)) && !outside(y, m.ygrid(1), m.ygrid(m.ny)) &&
        !outside(z, m.zgrid(1), m.zgrid(m.nz)))
      continue;
    write(LISTING, R"~((" ** WARNING: station ", A4, " at x, y, z =", 3F10.2, " km lies outside the grid in ""MOD"""))~",
          o.stn(i), x, y, z);
    char at[96];
    std::snprintf(at, sizeof at, " at x %g, y %g, z %g km lies outside the grid in MOD", double(x), double(y), double(z));
    error_line("quelvox14: warning: station " + std::string(o.stn(i).c, 4) + at);
  }
}

// Open the files, read the control file, stations and model, and open the event files.
void start_up(RunState& r) {
  CONTRL_t& c = CONTRL;
  for (const char* f : {"output.txt", "itersum.txt", "nodes.out", "pseudo.txt"}) {
    open_file(f);
    rewind_file(f);
  }
  open_input("CNTL");
  rewind_file("CNTL");
  RUN_CALLS.INPUT1();
  close_file("CNTL");

  if (c.ires >= 2) open_file("resol.out");
  if (c.kout2 <= 1) open_file("residuals.txt");
  if (c.kout3 != 0) {
    open_file("f19.txt");
    if (c.i3d == 4)
      write("f19.txt", R"~(("  ne  stn  delta  pbtime  ttime   distance[km]"))~");
    else
      write("f19.txt", R"~(("  ne  stn  delta  fstime  ttime   tdif"))~");
  }
  if (c.i3d == 4) {
    RUN_CALLS.INPUT5();
    open_file("rkpfail.txt");
    write("rkpfail.txt", "(A)", "RKP-raytracing failed for the following          stn-evt pairs");
  }

  RUN_CALLS.STRT(0);
  r.nit = 0;
  open_input("stns");
  rewind_file("stns");
  RUN_CALLS.INPUT2();
  close_file("stns");
  open_input("MOD");
  rewind_file("MOD");
  RUN_CALLS.INPUT3();
  close_file("MOD");
  warn_stations_off_grid();

  if (c.neqs != 0) open_input("EQKS");
  if (c.nsht != 0) open_input("SHOT");
  if (c.nbls != 0) open_input("BLAS");
  if (c.kout >= 3) {
    open_file("hypo71list.txt");
    rewind_file("hypo71list.txt");
  }
  if (c.kout >= 4) {
    open_file("summary.txt");
    rewind_file("summary.txt");
  }
  r.istop = 0;
  r.ibackup = 0;
  NTEMP.neb0 = c.neqs + c.nbls;
  c.nevtot = NTEMP.neb0 + c.nsht;
  r.announced = c.nevtot;
}

// One pass over the events; stop_banner when an event in a later pass has too few readings.
Next one_pass(RunState& r) {
  CONTRL_t& c = CONTRL;
  if (c.i3d == 4) {
    if (!file_is_open("rkplog.txt")) open_file("rkplog.txt");
    write_free("rkplog.txt", "calling bldtrgrd");
    const Tracing tracing("building the ray-shooting grid");
    RUN_CALLS.BLDRTGRD();
    if (r.nit == 0) RUN_CALLS.BLDMAPRT();
    write_free("rkpfail.txt", "iteration: ", r.nit);
  }
  write(LISTING, R"~((/, /, /, " iteration step", I3, "; hypocenter adjustments"))~", r.nit);
  time_line();

  // Several threads locate the events when the routines allow it.
  const bool parallel = RUN_CALLS.locate_in_parallel && thread_count() > 1;
  if (c.neqs != 0 && (parallel ? earthquake_loop_parallel(r) : earthquake_loop(r)) == Next::stop_banner)
    return Next::stop_banner;
  if (c.nbls != 0 && (parallel ? blast_loop_parallel(r) : blast_loop(r)) == Next::stop_banner)
    return Next::stop_banner;
  if (c.nsht != 0) (parallel && Batch::trace_ahead() ? shot_loop_parallel(r) : shot_loop(r));
  return Next::go_on;
}

// End-of-run reports, then the files this driver closes itself.
void end_of_run() {
  const CONTRL_t& c = CONTRL;
  RUN_CALLS.OUTEND();
  for (const char* f : {"EQKS", "SHOT", "summary.txt", "output.txt", "pseudo.txt", "itersum.txt"}) close_file(f);
  if (c.ires == 2) close_file("resol.out");
  if (c.kout3 != 0) close_file("f19.txt");
}

}  // namespace

// The whole run: start-up, passes with their decisions and inversion steps, the end.
void MAIN() {
  CONTRL_t& c = CONTRL;
  RunState r;
  r.dash.set("--------------------------");
  start_up(r);
  for (;;) {
    NTEMP.neqs0 = c.neqs;
    NTEMP.nbls0 = c.nbls;
    if (c.nfixit > r.nit) {
      c.nbls = c.neqs + c.nbls;
      c.neqs = 0;
    }
    const int ndip = c.ndip, iskip = c.iskip;
    if (c.i3d != 4 && c.nit1d > r.nit) {
      c.iskip = 0;
      c.ndip = 1;
    }
    if (one_pass(r) == Next::stop_banner) {
      write(LISTING, R"~((/, /, "  ********** STOP **********"))~");
      break;
    }
    const Next next = decide_and_step(r);
    progress();
    if (next == Next::end_run) break;
    c.neqs = NTEMP.neqs0;
    c.nbls = NTEMP.nbls0;
    c.iskip = iskip;
    c.ndip = ndip;
    RUN_CALLS.STRT(r.nit);
    rewind_file("pseudo.txt");
  }
  end_of_run();
  // Every announced event was dropped: the run ran its course on nothing.
  if (r.announced > 0 && c.nevtot <= 0) STOP(STATUS_NONE_LOCATED);
}

int run_program() {
  int status = STATUS_DONE;
  std::string reason;
  try {
    MAIN();
  } catch (const RunStop& s) {
    status = s.status;
    reason = s.reason;
  }
  // A file that could not be written completely turns a normal end into a failure.
  if (!close_all_files() && status == STATUS_DONE) status = STATUS_FILE;
  if (status == STATUS_STOPPED) std::fprintf(stderr, "quelvox14: stopped: %s (see output.txt)\n", reason.c_str());
  if (status == STATUS_NONE_LOCATED) std::fputs("quelvox14: no event was located; see output.txt\n", stderr);
  return status;
}

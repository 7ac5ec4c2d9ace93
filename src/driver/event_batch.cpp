#include "driver/event_batch.h"

#include <algorithm>
#include <cstring>

ReaderState ReaderState::now() {
  const CONTRL_t& c = CONTRL;
  ReaderState s{c.neqs,  c.nbls,  c.nsht,  c.nevtot, c.nobtot, c.npobs, c.nsobs, c.nexob,
                c.neqob, NTEMP,   NRDSTA, {},      {},       {}};
  s.eqks = file_place("EQKS");
  s.blas = file_place("BLAS");
  s.shot = file_place("SHOT");
  return s;
}

// Only what differs is written: worker threads may be reading the counts meanwhile.
void ReaderState::set_counts() const {
  CONTRL_t& c = CONTRL;
  const auto put = [](auto& field, const auto& value) {
    if (std::memcmp(&field, &value, sizeof value) != 0) field = value;
  };
  put(c.neqs, neqs);
  put(c.nbls, nbls);
  put(c.nsht, nsht);
  put(c.nevtot, nevtot);
  put(c.nobtot, nobtot);
  put(c.npobs, npobs);
  put(c.nsobs, nsobs);
  put(c.nexob, nexob);
  put(c.neqob, neqob);
  put(NTEMP, ntemp);
  put(NRDSTA, nrd);
}

EventKind kind_of(int ne, int neqs, int nbls, int neqs0) {
  return {ne <= neqs, ne > neqs && ne <= neqs + nbls, ne > neqs0};
}

void ReaderState::set_file_places() const {
  return_to_place("EQKS", eqks);
  return_to_place("BLAS", blas);
  return_to_place("SHOT", shot);
}

// Each saved field with the shared entry it keeps.
template <class F>
void each_entry(SlotSave& s, F f) {
  EVENTS_t& e = EVENTS;
  const int ne = s.ne;
  f(s.evmin, e.evmin(ne));
  f(s.evsec, e.evsec(ne));
  f(s.evlatd, e.evlatd(ne));
  f(s.evlatm, e.evlatm(ne));
  f(s.evhr, e.evhr(ne));
  f(s.evlond, e.evlond(ne));
  f(s.evlonm, e.evlonm(ne));
  for (int c = 0; c < 3; ++c) f(s.evxyz[c], e.evxyz(c + 1, ne));
  f(s.kobs, e.kobs(ne));
  f(s.evdate, e.evdate(ne));
  f(s.evday, e.evday(ne));
  f(s.evmag, e.evmag(ne));
  f(s.evrmsw, e.evrmsw(ne));
  f(s.evtrms, SEPDAT.evtrms(ne));
  for (int no = 1; no <= MAXOBS; ++no) {
    f(s.iobsta[no - 1], OBSERV.iobsta(no, ne));
    f(s.iphs[no - 1], OBSERV.iphs(no, ne));
    f(s.obswt[no - 1], OBSERV.obswt(no, ne));
    f(s.tobs[no - 1], OBSERV.tobs(no, ne));
    f(s.obrmk[no - 1], OBSRMK.obrmk(no, ne));
    f(s.delta[no - 1], HYPINV.delta(no, ne));
    f(s.iparok[no - 1], PAROK.iparok(no, ne));
  }
}

void SlotSave::take(int slot) {
  ne = slot;
  each_entry(*this, [](auto& saved, const auto& entry) { saved = entry; });
}

void SlotSave::put_back() const {
  SlotSave s = *this;
  each_entry(s, [](const auto& saved, auto& entry) { entry = saved; });
}

// A location writes, besides the event's own entries: the residuals and hypocentre
// derivatives of its readings, their stored rays (the points up to each ray's length; no
// step reads beyond it), the search state, and the final weights and ray angles when the
// run asks for them; after the forward step and the separation, their residuals, rays,
// search state and final weights.
void Working::take(int ne, int nit, bool final_weights, bool located) {
  const CONTRL_t& c = CONTRL;
  const HYPINV_t& h = HYPINV;
  const RPATH_t& rp = RPATH;
  nobs = EVENTS.kobs(ne);
  weights = c.nitmax <= 0 || final_weights;
  angles = located && nit >= c.nitmax && c.kout >= 3;
  res.assign(h.res.data(), h.res.data() + nobs);
  dthyp.resize(std::size_t(4 * nobs));
  delta.resize(std::size_t(nobs));
  nraypt.resize(std::size_t(nobs));
  ttpath.resize(std::size_t(nobs));
  kcurv.resize(std::size_t(nobs));
  kdip.resize(std::size_t(nobs));
  raypt.clear();
  for (int no = 1; no <= nobs; ++no) {
    for (int k = 1; k <= 4; ++k) dthyp[std::size_t(4 * (no - 1) + k - 1)] = h.dthyp(no, k);
    delta[std::size_t(no - 1)] = h.delta(no, ne);
    const int n = std::clamp(rp.nraypt(no), 0, MAXRAYPT);
    nraypt[std::size_t(no - 1)] = rp.nraypt(no);
    ttpath[std::size_t(no - 1)] = rp.ttpath(no);
    raypt.insert(raypt.end(), &rp.raypt(1, 1, no), &rp.raypt(1, 1, no) + 3 * n);
    kcurv[std::size_t(no - 1)] = FASTRC.kcurv(no, ne);
    kdip[std::size_t(no - 1)] = FASTRC.kdip(no, ne);
  }
  hstep = rp.hstep;
  mfast = FASTRC.mfast;
  shooting = c.i3d == 4;
  if (shooting) carry = shooting_carry();
  if (weights) wtobs.assign(WTPARS.wtobs.data(), WTPARS.wtobs.data() + nobs);
  if (angles) {
    azim.assign(FPSDAT.azim.data(), FPSDAT.azim.data() + nobs);
    toa.assign(FPSDAT.toa.data(), FPSDAT.toa.data() + nobs);
  }
}

void Working::put(int ne) const {
  HYPINV_t& h = HYPINV;
  RPATH_t& rp = RPATH;
  std::size_t at = 0;
  for (int no = 1; no <= nobs; ++no) {
    const std::size_t i = std::size_t(no - 1);
    h.res(no) = res[i];
    for (int k = 1; k <= 4; ++k) h.dthyp(no, k) = dthyp[4 * i + std::size_t(k - 1)];
    h.delta(no, ne) = delta[i];
    rp.nraypt(no) = nraypt[i];
    rp.ttpath(no) = ttpath[i];
    const std::size_t n = std::size_t(3 * std::clamp(nraypt[i], 0, MAXRAYPT));
    std::copy(raypt.begin() + long(at), raypt.begin() + long(at + n), &rp.raypt(1, 1, no));
    at += n;
    FASTRC.kcurv(no, ne) = kcurv[i];
    FASTRC.kdip(no, ne) = kdip[i];
    if (weights) WTPARS.wtobs(no) = wtobs[i];
    if (angles) {
      FPSDAT.azim(no) = azim[i];
      FPSDAT.toa(no) = toa[i];
    }
  }
  rp.hstep = hstep;
  FASTRC.mfast = mfast;
  if (shooting) resume_shooting(carry, nobs);
}

LocatePool::LocatePool(std::vector<std::unique_ptr<BatchEvent>>& events, int nit, Locate locate, int threads,
                       const AheadWork& ahead)
    : events_(events), nit_(nit), locate_(locate), ahead_(ahead), window_(8 * threads + 8), main_hypinv_(&HYPINV),
      main_fastrc_(&FASTRC), main_mfast_(FASTRC.mfast), main_hstep_(RPATH.hstep), main_shooting_(shooting_carry()) {
  // Each worker carries a few megabytes of working records: far more workers than cores
  // would only fill the memory.
  constexpr int MOST_WORKERS = 64;
  const int n = std::min({threads, int(events.size()), MOST_WORKERS});
  threads_.reserve(std::size_t(n));
  for (int t = 0; t < n; ++t) threads_.emplace_back([this] { work(); });
}

void LocatePool::work() {
  // The ray-shooting records as the driver has them: the first event after a drop takes
  // the slot of the event dropped and, in the one-thread run, what it left there.
  resume_shooting(main_shooting_);
  for (;;) {
    if (quit_.load()) return;
    const int i = next_.fetch_add(1);
    if (i >= int(events_.size())) {
      // No event left: help with the lanes as the turns bring rows, until the batch ends.
      while (ahead_.lanes && !quit_.load()) {
        if (ahead_.lanes->help()) continue;
        std::unique_lock<std::mutex> lock(m_);
        const int seen = turn_.load();
        cv_.wait(lock, [&] { return quit_.load() || turn_.load() != seen; });
      }
      return;
    }
    // Not too far ahead of the turns: what an event holds for its turn takes memory.
    while (i > turn_.load() + window_ && !quit_.load()) {
      if (ahead_.lanes && ahead_.lanes->help()) continue;
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [&] { return i <= turn_.load() + window_ || quit_.load(); });
    }
    if (quit_.load()) return;
    BatchEvent& e = *events_[std::size_t(i)];
    if (!e.end && !e.read_error) {
      // The event's entries that earlier passes or its reading left in the driver's records
      // (the location sets the search mode itself).
      for (int no = 1; no <= MAXOBS; ++no) {
        HYPINV.delta(no, e.ne) = main_hypinv_->delta(no, e.ne);
        FASTRC.kcurv(no, e.ne) = main_fastrc_->kcurv(no, e.ne);
        FASTRC.kdip(no, e.ne) = main_fastrc_->kdip(no, e.ne);
      }
      e.seen = kind_of(e.ne, CONTRL.neqs, CONTRL.nbls, NTEMP.neqs0);
      held_steps() = &e.steps;
      try {
        if (ahead_.loop == Loop::shots) {
          FASTRC.mfast = main_mfast_;
          RPATH.hstep = main_hstep_;
          trace_shot(e);
        } else {
          locate_(e.ne, nit_, e.nwr);
          e.work.take(e.ne, nit_);
          if (ahead_.trace && (ahead_.loop == Loop::blasts || e.nwr >= 4)) trace(e);
        }
      } catch (const NotAheadOfTurn&) {
        e.in_turn = true;
      } catch (...) {
        e.error = std::current_exception();
      }
      held_steps() = nullptr;
      close_all_files();  // what a stop left open among this thread's files
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      e.done.store(true);
    }
    cv_.notify_all();
    if (ahead_.lanes) ahead_.lanes->help();
  }
}

// Make an event's forward step and what follows it with the model derivatives in a table
// of this thread's own, which is left zero for the next event whatever happens; a stop is
// held like one in the location.
template <class F>
void LocatePool::traced(BatchEvent& e, F&& steps) {
  thread_local std::unique_ptr<Table<float, MAXDTM>> dtm;
  if (!dtm) dtm = std::make_unique<Table<float, MAXDTM>>();  // zero
  e.sink.dtm = dtm.get();
  e.sink.hits.clear();
  derivative_sink() = &e.sink;
  struct Clear {
    int nobs;
    Table<float, MAXDTM>& t;
    ~Clear() {
      derivative_sink() = nullptr;
      std::fill(t.data(), t.data() + long(nobs) * MODINV.npari, 0.0f);
    }
  } clear{EVENTS.kobs(e.ne), *dtm};
  steps(*dtm);
}

// The forward step and the separation of a located event, as the driver makes them after
// the location. When the forward step must wait for the event's turn, what it held is let
// go and the turn makes it.
void LocatePool::trace(BatchEvent& e) {
  const CONTRL_t& c = CONTRL;
  if (!(c.kout3 != 0 || c.nitmax > 0 || c.kout2 <= 1)) return;
  const std::size_t held = e.steps.steps.size();
  const auto written = e.steps.written;
  try {
    traced(e, [&](Table<float, MAXDTM>& dtm) {
      FORWRD(e.ne);
      e.separated = c.nitmax > 0 || c.kout2 <= 1;
      if (e.separated) separate_event(e.ne, dtm, e.rows);
    });
  } catch (const NotAheadOfTurn&) {
    e.steps.steps.resize(held);
    e.steps.written = written;
    e.sink.hits.clear();
    e.separated = false;
    return;
  }
  e.work.take(e.ne, nit_, e.separated);
  e.traced = true;
}

// The forward step and the weighting of a shot, and its rows when the run separates them.
void LocatePool::trace_shot(BatchEvent& e) {
  const CONTRL_t& c = CONTRL;
  traced(e, [&](Table<float, MAXDTM>& dtm) {
    FORWRD(e.ne);
    weigh_shot(e.ne, dtm, e.rows);
  });
  e.separated = c.nitmax > 0 || c.kout2 <= 1;
  e.work.take(e.ne, nit_, true, false);
  e.traced = true;
}

void LocatePool::turn(int j) {
  if (j <= turn_.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    turn_.store(j);
  }
  cv_.notify_all();
}

bool LocatePool::wait(BatchEvent& e) {
  if (finished_) return e.done.load();
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] { return e.done.load(); });
  return true;
}

void LocatePool::finish() {
  {
    std::lock_guard<std::mutex> lock(m_);
    quit_.store(true);
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  finished_ = true;
}

#include "raytrace/angle_files.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/in_order.h"
#include "shared/text_files.h"
#include "shared/textio.h"

namespace {
// Events whose angle file this run has written: only those files hold angles of the event
// now in the slot, unless the start mode asks for an earlier run's files.
struct SWEPT_t {
  Table<int, MAXEV> done;
};
SWEPT_t SWEPT;
const bool registered = register_zero<SWEPT>() && register_reset([] { PREPARE = {}; });

// Angles of one reading slot per record, with the nine significant digits that bring
// every single-precision value back unchanged; read back free-form.
constexpr const char* ANGLE_LAYOUT = "(3(1X, E16.9))";

// "angle." and the event slot in four digits, blank-filled to 80 characters.
Text<80> angle_file_name(int ne) {
  Text<80> name;
  write_buf(name, R"(("angle.", I4.4))", ne);
  return name;
}

inline std::string_view file_of(const Text<80>& name) { return std::string_view(name.c, 80); }

// A station entry not known yet: a NaN no read of a number gives.
constexpr std::uint32_t UNKNOWN_BITS = 0x7fa5a5a5u;
const float UNKNOWN = std::bit_cast<float>(UNKNOWN_BITS);
inline bool is_unknown(float v) { return std::bit_cast<std::uint32_t>(v) == UNKNOWN_BITS; }

// The angle table as the file holds it: tet, phi, angsta of slot 1, then of slot 2, ...
thread_local float values[3 * MAXOBS];

// Slots 1..nobs of the angle table into values, in the file's order.
void table_to_values(int nobs) {
  const PREPARE_t& pr = PREPARE;
  for (int i = 1; i <= nobs; ++i) {
    values[3 * i - 3] = pr.tet(i);
    values[3 * i - 2] = pr.phi(i);
    values[3 * i - 1] = pr.angsta(i);
  }
}
}  // namespace

void PREPARAX(int ne, int nobs, int iprep) {
  PREPARE_t& pr = PREPARE;
  const EVENTS_t& ev = EVENTS;
  for (int i = 1; i <= nobs; ++i) {
    pr.tet(i) = NO_ANGLE;
    pr.phi(i) = NO_ANGLE;
  }
  // A sweep that asks for the stored angles finds them only once this run has written the
  // event's file (a shot's first sweep is its forward step); iterrai 2 takes an earlier
  // run's file, which must then exist.
  // A thread locating ahead of its turn holds its angle files: it reads back what it wrote
  // for this event, else the file as the event's earlier locations left it.
  const Text<80> name = angle_file_name(ne);
  const std::string* mine = nullptr;
  HeldSteps* held = held_steps();
  if (held) {
    const auto it = held->written.find(std::string(file_of(name)));
    if (it != held->written.end()) mine = &it->second;
  }
  bool whole = false;  // the file gave the whole table
  if (RAYDE.iterrai == 2 || (iprep == 1 && (mine || SWEPT.done(ne) != 0))) {
    table_to_values(nobs);  // a value the file leaves out (a slash, two commas) keeps its entry
    // Ahead of its turn the stations the table holds before the read are not known: mark
    // them to see whether the file gives every one.
    if (held)
      for (int i = 1; i <= nobs; ++i) values[3 * i - 1] = UNKNOWN;
    if (mine) open_in_memory(file_of(name), *mine);
    else open_file(file_of(name), true);
    read_free(file_of(name), range(values, 3 * nobs));
    close_file(file_of(name));
    whole = true;
    for (int i = 1; i <= nobs; ++i) whole = whole && !is_unknown(values[3 * i - 1]);
    for (int i = 1; i <= nobs; ++i) {
      pr.tet(i) = values[3 * i - 3];
      pr.phi(i) = values[3 * i - 2];
      pr.angsta(i) = values[3 * i - 1];
    }
  }
  // A sweep that neither read the whole table nor starts every reading from arcs and bending
  // looks at stations left by the steps before this event: it must wait for its turn.
  if (held && !whole && !(RAYDE.iterrai == 1 && iprep == 0)) throw NotAheadOfTurn{};
  pr.srcx = ev.evxyz(1, ne);
  pr.srcy = ev.evxyz(2, ne);
  pr.srcz = ev.evxyz(3, ne);
  if (RAYDE.ides >= 2) {
    write_free("rkplog.txt", " ::::::::::::::::::::::::::::::::");
    write_free("rkplog.txt", " srce posi lat :", ev.evlatd(ne), ev.evlatm(ne), pr.srcy);
    write_free("rkplog.txt", "           lon :", ev.evlond(ne), ev.evlonm(ne), pr.srcx);
    write_free("rkplog.txt", "             z :", pr.srcz);
    write_free("rkplog.txt", " ne, kobs ", ne, ev.kobs(ne));
  }
}

void FINPARAX(int ne, int nobs) {
  const Text<80> name = angle_file_name(ne);
  if (RAYDE.ides >= 2) write_free("rkplog.txt", " event file for finparax", name);
  in_order([name] {
    open_file(file_of(name));
    rewind_file(file_of(name));
  });
  if (RAYDE.ides >= 2) write_free("rkplog.txt", " writing for ", nobs, " observations to file in finparax");
  table_to_values(nobs);
  if (HeldSteps* held = held_steps())
    held->written[std::string(file_of(name))] = records_text(file_of(name), ANGLE_LAYOUT, range(values, 3 * nobs));
  write(file_of(name), ANGLE_LAYOUT, range(values, 3 * nobs));
  in_order([name, ne] {
    close_file(file_of(name));
    SWEPT.done(ne) = 1;
  });
}

#include "raytrace/angle_files.h"

#include <string_view>

#include "shared/textio.h"

PREPARE_t PREPARE;

namespace {
// Events whose angle file this run has written: only those files hold angles of the event
// now in the slot, unless the start mode asks for an earlier run's files.
struct SWEPT_t {
  Table<int, MAXEV> done;
};
SWEPT_t SWEPT;
const bool registered = register_zero<PREPARE, SWEPT>();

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

// The angle table as the file holds it: tet, phi, angsta of slot 1, then of slot 2, ...
float values[3 * MAXOBS];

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
  if (RAYDE.iterrai == 2 || (iprep == 1 && SWEPT.done(ne) != 0)) {
    const Text<80> name = angle_file_name(ne);
    table_to_values(nobs);  // a value the file leaves out (a slash, two commas) keeps its entry
    open_file(file_of(name), true);
    read_free(file_of(name), range(values, 3 * nobs));
    close_file(file_of(name));
    for (int i = 1; i <= nobs; ++i) {
      pr.tet(i) = values[3 * i - 3];
      pr.phi(i) = values[3 * i - 2];
      pr.angsta(i) = values[3 * i - 1];
    }
  }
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
  open_file(file_of(name));
  rewind_file(file_of(name));
  if (RAYDE.ides >= 2) write_free("rkplog.txt", " writing for ", nobs, " observations to file in finparax");
  table_to_values(nobs);
  write(file_of(name), ANGLE_LAYOUT, range(values, 3 * nobs));
  close_file(file_of(name));
  SWEPT.done(ne) = 1;
}

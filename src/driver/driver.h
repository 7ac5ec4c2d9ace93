// The run driver.
#pragma once
#include "shared/table.h"

// The routines the run driver calls. RUN_CALLS holds the real routines; tests put
// scripted stand-ins into it to follow the driver's decisions.
struct DriverCalls {
  void (*INPUT1)();
  void (*INPUT5)();
  void (*STRT)(int nit);
  void (*INPUT2)();
  void (*INPUT3)();
  void (*BLDRTGRD)();
  void (*BLDMAPRT)();
  void (*DATETIME)(Text<11>& date, Text<8>& time);
  void (*INPUT4)(int ne, int kfile);
  void (*lower_event_counts)(int kfile);
  void (*LOCEQK)(int ne, int nit, int& nwr);
  void (*FORWRD)(int ne);
  void (*MEDDER)(int ne);
  void (*PARSEP)(int ne, int& nwr);
  void (*OUTRES)(int ne);
  void (*OUTLIS)(int ne);
  void (*DECIDE)(int& istop, int nit);
  void (*VELADJ)(int& nit);
  void (*OUTADJ)(int nit, int istop, int ibackup);
  void (*RESCOV)();
  void (*VELBKU)(int ibackup);
  void (*OUTEND)();
  // Earthquakes and blasts may be located on several threads (the real routines are safe
  // for it; stand-ins that follow the calls one by one are not).
  bool locate_in_parallel = false;
};
extern const DriverCalls REAL_CALLS;
extern DriverCalls RUN_CALLS;

// The whole run: start-up, passes, decisions and the end.
void MAIN();
// MAIN under the stop mechanism: closes every file and returns the exit status.
int run_program();

#include "driver/driver.h"

#include "shared/stop.h"
#include "shared/textio.h"

void MAIN() {}

int run_program() {
  int status = 0;
  try {
    MAIN();
  } catch (const RunStop& s) {
    status = s.status;
  }
  close_all_files();
  return status;
}

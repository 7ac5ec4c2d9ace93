// The run driver.
#pragma once

// The whole run: start-up, passes, decisions and the end.
void MAIN();
// MAIN under the stop mechanism: closes every file and returns the exit status.
int run_program();

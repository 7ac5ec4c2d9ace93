// The program: one batch run in the working directory, no arguments.
#include "driver/driver.h"

int main() { return run_program(); }

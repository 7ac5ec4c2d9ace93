// Iteration decision.
#pragma once

// istop: 0 go on, 1 stop, 2 back up halfway, after pass nit.
void DECIDE(int& istop, int nit);

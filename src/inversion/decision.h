// Iteration decision.
#pragma once

// istop: 0 go on, 1 stop, 2 back up halfway, after pass nit.
void DECIDE(int& istop, int nit);
// Critical variance ratio at the 5% level for the degrees of freedom of the new and the
// old variance, interpolated in the reciprocal degrees of freedom.
void FTEST(int nnew, int nold, float& crit);

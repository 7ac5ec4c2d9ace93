// Resolution and standard errors.
#pragma once

// Resolution rows and standard errors of the inverted parameters.
void RESCOV();

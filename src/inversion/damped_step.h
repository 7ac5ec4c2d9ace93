// Damped least-squares step and model update.
#pragma once

// Solve the damped system and adjust the model; nit becomes 99 when the step is too small.
void VELADJ(int& nit);

// Forward step of an event.
#pragma once

// Trace every reading of event ne at its final position with full derivatives.
void FORWRD(int ne);

// Event location.
#pragma once

// Locate event ne in pass nit; nwr returns the readings with non-zero weight.
void LOCEQK(int ne, int nit, int& nwr);

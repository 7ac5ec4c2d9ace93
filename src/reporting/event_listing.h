// Final listing of an earthquake or blast with its P readings in "hypo71list.txt".
#pragma once

// Event line and one line per P reading of event ne; the title first whenever ne is 1.
void OUTLIS(int ne);

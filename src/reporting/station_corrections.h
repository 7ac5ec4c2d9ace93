// End-of-run station sections: the tally of observations per station, and the final
// station corrections with the new station list "newstns.txt".
#pragma once

// Counts of P and S-P readings of every station, to "output.txt".
void observation_tally();
// Final delays with standard errors and resolution, and the station lines of "newstns.txt".
void final_station_corrections();

// The run's time stamps: the local date and time of the system clock.
#pragma once
#include <ctime>

#include "shared/table.h"

// Local date (dd-Mon-yyyy) and time (hh:mm:ss).
void DATETIME(Text<11>& date, Text<8>& time);
// The date and time texts of DATETIME for a given broken-down local time.
void format_datetime(const std::tm& t, Text<11>& date, Text<8>& time);

#include "shared/datetime.h"

#include "shared/textio.h"

// Date dd-Mon-yyyy and time hh:mm:ss of a broken-down local time.
void format_datetime(const std::tm& t, Text<11>& date, Text<8>& time) {
  static const char* const month[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  date.blank();
  time.blank();
  const int m = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
  write_buf(date, R"~((I2.2, "-", A3, "-", I4.4))~", t.tm_mday, month[m], t.tm_year + 1900);
  write_buf(time, R"~((I2.2, ":", I2.2, ":", I2.2))~", t.tm_hour, t.tm_min, t.tm_sec);
}

// Local date and time of the system clock.
void DATETIME(Text<11>& date, Text<8>& time) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  format_datetime(t, date, time);
}

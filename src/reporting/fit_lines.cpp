/*
 * Writes fit totals already held in the shared records; the weighted rms is the one value computed
 * here.
 */
#include "reporting/fit_lines.h"

#include <cmath>

#include "reporting/coded_fields.h"
#include "shared/records.h"
#include "shared/textio.h"

void write_fit_counts(const char* file) {
  const CONTRL_t& c = CONTRL;
  // The values must follow the order of the edit descriptors: wtsht is the one real among the
  // counts and belongs to F5.2.
  write(file,
        R"~((/, " sum of squared residuals =", F10.3, "; total number of observations =", I6, ", P obs =", I6, )~"
        R"~(", S obs =", I6, /, 53X, "earthquake obs.=", I6, ", explosion obs.=", I6, " (wtsht=", F5.2, ")", /, )~"
        R"~(20X, "with non-zero wt:", T65, "nwrt=", I6, ",", 10X, "nswrt=", I6))~",
        SOLUTN.ssqr, c.nobtot, c.npobs, c.nsobs, c.neqob, c.nexob, c.wtsht, c.nwrt, c.nswrt);
}

void write_weighted_fit() {
  const SOLUTN_t& s = SOLUTN;
  // With ssqrw 4.5 and wnobt 200 this gives sqrt(0.0225) = 0.15.
  const double wrms = std::sqrt(ratio_or_zero(s.ssqrw, CONTRL.wnobt));
  write("output.txt",
        R"~((/, " weighted sum of squared residuals =", F10.3, "; weighted total number of obs =", F10.3, )~"
        R"~("; weighted rms res = ", F10.5))~",
        s.ssqrw, CONTRL.wnobt, wrms);
}

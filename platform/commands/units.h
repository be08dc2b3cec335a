// Numbers and angles written the way the drawing's units say (LUNITS,
// LUPREC, AUNITS, AUPREC), for sds_rtos, sds_angtos and prompts.
#pragma once

#include <string>

namespace brisk::commands {

// LUNITS 1 scientific "1.5500E+01", 2 decimal "15.50", 3 engineering
// 1'-3.50", 4 architectural 1'-3 1/2", 5 fractional "15 1/2". The precision
// is the number of decimals, or for 4 and 5 the fraction's denominator as a
// power of two (3: eighths). Lengths in 3 and 4 are inches.
std::string format_real(double value, int lunits, int luprec);
// Applies DIMZIN's zero suppression to a number format_real wrote: bit 4
// drops the zero before the decimal point, bit 8 trailing zeros (and a
// point left bare). Decimal, scientific and engineering forms only.
std::string suppress_zeros(std::string text, int lunits, int dimzin);

// AUNITS 0 degrees "45.00", 1 "45d30'15\"", 2 grads "50.00g", 3 radians
// "0.79r", 4 surveyor's "N 45d0' E". The angle is taken as given (ANGBASE
// and ANGDIR are the caller's business) and brought into [0, 360).
std::string format_angle(double radians, int aunits, int auprec);

} // namespace brisk::commands

// The report of every tag of every directory, shown in the details dialog.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

// Body of RDShowDetails, with its own two-stage trap; never fails.
void ShowDetails(VtWindow parent, uint32_t handle, const char* fileName);

// The report's text of a FLOAT or DOUBLE value: eight significant digits,
// fixed notation for powers of ten -1 to 7, else d.ddddddde+ddd; zeros at
// the end of the fraction removed, the decimal point kept. Infinities and
// not-a-number values give "inf", "-inf" and "nan".
enum : uint32_t { kReportNumberSize = 24 };
void FormatReportNumber(double value, char* out);

}  // namespace vt

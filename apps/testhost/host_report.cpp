// The details report. Nothing to run until the filter provides it.
#include "testhost.h"

void RunReport(const Exports&, uint32_t, const char*) {}

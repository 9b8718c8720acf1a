// Conversions, band by band. Nothing to run until the filter provides it.
#include "testhost.h"

void RunConversions(const Exports&, uint32_t, uint32_t) {}

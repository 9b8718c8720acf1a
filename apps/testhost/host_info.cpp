// Image summaries. Nothing to run until the filter provides it.
#include "testhost.h"

void RunImageInfo(const Exports&, uint32_t, uint32_t) {}

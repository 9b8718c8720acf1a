// Filter-wide calls: identity and messages. Nothing to run until the filter provides it.
#include "testhost.h"

void RunModule(const Exports&) {}

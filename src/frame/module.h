// The module's identity as the platform knows it: moduleInstance, which
// lives beside the resources it finds (base/resources.h).
#pragma once

#include "base/resources.h"

#pragma once
// The COM object base of the demo components, the fakes and the benchmarks.
#include "src/com/com_object.h"

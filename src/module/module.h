#pragma once
// Until render/ includes com/server_module.h itself.
#include "com/server_module.h"

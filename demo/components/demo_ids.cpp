// Definitions of the demo's own identifiers.
#include <initguid.h>
#include "demo_components.h"

#pragma once
// __uuidof for the project's interfaces, so ComPtr::As works with them.
#include <d3d9.h>
#include "OVSceneGraph.h"

#pragma once
#include <windows.h>

// Runs the module's registration scripts.
HRESULT RegisterModule();
HRESULT UnregisterModule();

#pragma once
// Registration of the module: script 101 writes the AppID entries, script
// 102 the class entries, both REGISTRY resources run by the system's
// registrar with the replacements "APPID" and "MODULE".

#include <windows.h>

constexpr UINT kAppIdScript = 101;
constexpr UINT kClassScript = 102;

// 101 then 102; the first failure is returned.
HRESULT RegisterModule();
// 102 then 101; the first failure is returned. The class key and both
// ProgID keys go with everything below them, also what the scripts did not
// write.
HRESULT UnregisterModule();

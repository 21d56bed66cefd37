#pragma once
// The classes of OVDemoComponents.dll: the five scene components the scene
// graph creates by their fixed class identifiers, and the demo layers, which
// clients create by class identifier or ProgID.

#include <windows.h>

struct DemoClass {
    const CLSID* clsid;
    const wchar_t* description;
    const wchar_t* progId;  // null for the scene components
    HRESULT (*create)(REFIID iid, void** out);
};

const DemoClass* DemoClasses();
size_t DemoClassCount();

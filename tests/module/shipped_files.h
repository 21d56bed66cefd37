#pragma once
// Every module and program the packages install, in each bitness's folder
// (packaging/make_packages.py: the product's files and the demo's), with what
// its version resource says it is.

#include <windows.h>

struct ShippedFile {
    const wchar_t* name;
    const wchar_t* description;  // FileDescription
    DWORD fileType;              // VFT_DLL or VFT_APP
};

inline constexpr ShippedFile kShippedFiles[] = {
    {L"OVSceneGraph.dll", L"OVSceneGraph scene graph COM server", VFT_DLL},
    {L"TesselSystemObject.dll", L"TesselSystemObject sibling library stand-in", VFT_DLL},
    {L"TesselDownload.dll", L"TesselDownload sibling library stand-in", VFT_DLL},
    {L"regtlb.exe", L"OVSceneGraph type library registration tool", VFT_APP},
    {L"OVDemoComponents.dll", L"OVSceneGraph demo scene components", VFT_DLL},
    {L"OVDemoHost.exe", L"OVSceneGraph demo host", VFT_APP},
};

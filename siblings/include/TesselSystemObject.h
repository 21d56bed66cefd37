#pragma once
// Classes of the TesselSystemObject library that OVSceneGraph uses.
//
// Only the ordinary constructor and the destructor are this library's own
// exports. The copy constructor, the copy assignment and the method table are
// defined and exported by OVSceneGraph.dll, which is why they carry no import
// or export attribute here.

#include <windows.h>

// A file that defines members of the class itself may define the macro first
// (OVSceneGraph.dll's sibling_exports.cpp does, empty).
#ifndef TESSELSYSTEMOBJECT_API
#ifdef TESSELSYSTEMOBJECT_BUILD
#define TESSELSYSTEMOBJECT_API __declspec(dllexport)
#else
#define TESSELSYSTEMOBJECT_API __declspec(dllimport)
#endif
#endif

class CTSObject {
public:
    TESSELSYSTEMOBJECT_API CTSObject();
    CTSObject(const CTSObject& other);
    TESSELSYSTEMOBJECT_API virtual ~CTSObject();
    CTSObject& operator=(const CTSObject& other);

    LONG m_nObjectId;
};

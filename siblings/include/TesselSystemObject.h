#pragma once
// Classes of the TesselSystemObject library that OVSceneGraph uses.

#ifdef TESSELSYSTEMOBJECT_BUILD
#define TESSELSYSTEMOBJECT_API __declspec(dllexport)
#else
#define TESSELSYSTEMOBJECT_API __declspec(dllimport)
#endif

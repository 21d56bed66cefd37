#pragma once
// The SceneGraph class object, created on the first request and held by the
// module's class table until the module is unloaded.

#include <objbase.h>

HRESULT GetSceneGraphClassObject(REFIID iid, void** out);

#pragma once
// The object's host window: binding the components to it and letting it go.
// Both run inside a method's RunMethod and raise what fails.

#include <windows.h>
#include "com/com_error.h"
#include "components/scene_components.h"

// AttachWindow's work: the view controller, the render window and the camera
// are bound to window (a sign-extended 32-bit handle; 0 unbinds) and the
// camera is handed the render window's device. S_OK once bound; S_FALSE
// without a render window or camera.
HRESULT BindHostWindow(const MethodSite& call, SceneComponents& components, LONG window);

// DetachWindow's work: the render window lets its window go. Its answer, or
// S_FALSE without a render window.
HRESULT UnbindHostWindow(const MethodSite& call, SceneComponents& components);

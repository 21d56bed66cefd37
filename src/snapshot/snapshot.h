#pragma once
// Saving the current view as an image file, whole or a rectangle of it,
// scaled to an output size. Both run inside the method's RunMethod on the
// caller's thread: S_FALSE when nothing could be set up, a failure raised
// with its description, S_OK when the file is written.

#include <windows.h>
#include "com/com_error.h"
#include "components/frame_gate.h"
#include "components/scene_components.h"
#include "snapshot/snapshot_direct3d.h"

// What a snapshot uses of the object. It reads the render device and the
// host window, holds the frame gate only while it reads the scene device,
// and makes its private devices on the Direct3D object the object keeps.
struct SnapshotSources {
    const SceneComponents& components;
    FrameGate& frames;
    SnapshotDirect3D& direct3d;
};

// The whole view, scaled to width x height (each side at most 2048).
HRESULT SaveViewImage(const MethodSite& site, const SnapshotSources& sources, const wchar_t* fileName, ULONG width,
                      ULONG height);
// The rectangle left, top, width, height of the view, scaled to
// outputWidth x outputHeight; a rectangle with a negative corner or an empty
// side is refused (S_FALSE) before anything is done.
HRESULT SaveViewRegionImage(const MethodSite& site, const SnapshotSources& sources, const wchar_t* fileName, LONG left,
                            LONG top, LONG width, LONG height, ULONG outputWidth, ULONG outputHeight);

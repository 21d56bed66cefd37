#pragma once
// The descriptions several methods share, in the caller's terms.

#include "com/com_error.h"
#include "components/scene_components.h"

namespace FailureTexts {

// printf-style, with the argument's name.
inline constexpr const wchar_t* kNullOut = L"the out pointer '%ls' is null.";
inline constexpr const wchar_t* kNullText = L"the text '%ls' is null.";

inline constexpr const wchar_t* kNoLayer = L"no layer was given (a null pointer).";
inline constexpr const wchar_t* kNoLayerManager =
    L"the object has no layer manager (its class could not be created, or Shutdown has released it).";
// printf-style, with the layer's kind.
inline constexpr const wchar_t* kNoLayerManagerToRegister =
    L"the layer was added, but a layer of kind %ld is registered with the layer manager, and the object has "
    L"none (its class could not be created, or Shutdown has released it).";
inline constexpr const wchar_t* kNoLayerManagerToRegisterAny =
    L"the layer was inserted, but it must be registered with the layer manager, and the object has none "
    L"(its class could not be created, or Shutdown has released it).";
inline constexpr const wchar_t* kNoViewController =
    L"the object has no view controller (its class could not be created, and none was set).";
inline constexpr const wchar_t* kNoCamera = L"the object has no camera (Shutdown has released it).";
inline constexpr const wchar_t* kNoRenderWindow =
    L"the object has no render window (its class could not be created, or Shutdown has released it).";

}  // namespace FailureTexts

// A window handle as the host reads it: window handles fit in 32 bits.
inline unsigned long WindowNumber(HWND window) noexcept { return HandleToUlong(window); }

// Raises kHostWindowGone once the host has destroyed the window it attached.
inline void RaiseIfHostWindowGone(const MethodSite& site, const SceneComponents& components)
{
    if (FAILED(components.CheckHostWindow()))
        site.Fail(kHostWindowGone,
                  L"the window attached to the object (0x%08lX) was destroyed: attach another window, or 0.",
                  WindowNumber(components.HostWindow()));
}

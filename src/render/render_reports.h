#pragma once
// What the render loop's methods say when they refuse or fail: the refusals
// the trace tells (once in a row, see RefusalMemory) and the components they
// miss, named as the host knows them (the destroyed host window:
// components/failure_texts.h).

#include <cstdarg>
#include <cstdio>
#include "com/com_error.h"
#include "com/trace.h"
#include "render/refusal_memory.h"
#include "components/failure_texts.h"
#include "components/scene_components.h"

// The components a call cannot do without, and why a host may find them
// missing: creation goes on without a render window or a layer manager, and
// the teardown releases every component.
constexpr const wchar_t* kNoRenderWindowText =
    L"the object has no render window: none could be created, or the object was shut down.";
constexpr const wchar_t* kNoLayerManagerText =
    L"the object has no layer manager: none could be created, or the object was shut down.";

// S_FALSE for a call that did nothing by design, told in the trace unless the
// same reason was the last one told for this method.
inline HRESULT RefuseOnce(const MethodSite& site, RefusalMemory& told, const wchar_t* reason) noexcept
{
    if (TraceOn() && told.IsNew(reason))
        return site.Refuse(reason);
    return S_FALSE;
}

// RefuseOnce with a reason made from format, which is also its identity.
inline HRESULT RefuseOnceFormatted(const MethodSite& site, RefusalMemory& told, const wchar_t* format, ...) noexcept
{
    if (!TraceOn() || !told.IsNew(format))
        return S_FALSE;
    wchar_t reason[256];
    va_list args;
    va_start(args, format);
    _vsnwprintf(reason, 256, format, args);
    va_end(args);
    reason[255] = L'\0';
    return site.Refuse(reason);
}

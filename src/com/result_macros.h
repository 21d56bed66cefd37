#pragma once
// Early returns of the helpers that answer an HRESULT and raise nothing (the
// throwing style, ThrowIfFailed inside RunMethod, is com/com_error.h's):
//
//     RETURN_IF_FAILED(device->GetRenderTarget(0, target.Put()));
//     RETURN_HR_IF(E_POINTER, out == nullptr);
//
// Each evaluates its expression once.

#include <windows.h>

#define RETURN_IF_FAILED(expression)                  \
    do {                                              \
        const HRESULT returnIfFailed_ = (expression); \
        if (FAILED(returnIfFailed_))                  \
            return returnIfFailed_;                   \
    } while (0)

#define RETURN_HR_IF(hr, condition) \
    do {                            \
        if (condition)              \
            return (hr);            \
    } while (0)

#define RETURN_HR_IF_NULL(hr, pointer) RETURN_HR_IF(hr, (pointer) == nullptr)

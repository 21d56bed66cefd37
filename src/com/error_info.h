#pragma once
// Error objects as COM servers leave them (CreateErrorInfo, SetErrorInfo):
// source "OVSceneGraph.SceneGraph", the interface of the failing method and
// a description; and the names of the HRESULTs those descriptions show.

#include <windows.h>
#include <oaidl.h>

constexpr const wchar_t* kErrorSource = L"OVSceneGraph.SceneGraph";

// Room for the longest description the module writes.
constexpr size_t kDescriptionLength = 480;

// The symbolic name of a well-known HRESULT ("REGDB_E_CLASSNOTREG"), or null.
const wchar_t* HResultName(HRESULT hr) noexcept;

// "0x80040154 (REGDB_E_CLASSNOTREG)", or "0x8876086C" for a code without a
// known name; written into text (at least 48 characters).
void FormatHResult(wchar_t* text, size_t length, HRESULT hr) noexcept;

// Leaves an error object with description for iid on the calling thread.
// When one cannot be made (memory is short), the thread's error object is
// cleared instead, so that no older description answers for this failure.
void SetErrorObject(const IID& iid, const wchar_t* description) noexcept;

// Whether callee, whose method on iid has just failed, left an error object
// of its own on this thread: it says it sets them for iid
// (ISupportErrorInfo) and one is there. The object stays where it is.
bool CalleeLeftErrorObject(IUnknown* callee, const IID& iid) noexcept;

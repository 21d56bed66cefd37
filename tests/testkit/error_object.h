#pragma once
// The calling thread's error object as a client reads it after a failure,
// and one left on the thread as a component that explains a failure does.

#include <windows.h>
#include <oaidl.h>
#include <string>

struct ErrorObject {
    bool present = false;
    GUID iid = GUID_NULL;
    std::wstring source;
    std::wstring description;
};

// Takes the thread's error object off it (GetErrorInfo); present is false
// when there is none.
ErrorObject TakeErrorObject();

// Leaves an error object with these fields on the calling thread; a test
// failure when it cannot be made.
void LeaveErrorObject(const wchar_t* source, const wchar_t* description, const IID& iid = GUID_NULL);

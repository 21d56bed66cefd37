#pragma once
// The object's tag: a text the client keeps on the object, with the lock that
// guards it.
//
//   field        written by            guarded by
//   m_bstrTag    SetTag, the final     m_csTag
//                release

#include <windows.h>
#include <oleauto.h>
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/critical_section.h"

class SceneTag {
public:
    // GetTag's work, inside its RunMethod: a copy of the text (null for none)
    // into text; raises E_FAIL for a null text and E_OUTOFMEMORY for a copy
    // that cannot be made, which leaves null.
    void CopyTo(const MethodSite& call, BSTR* text) const;
    // SetTag's work: a copy of text (up to its first NUL) replaces the tag;
    // raises E_OUTOFMEMORY when it cannot be made, which leaves no text.
    void Set(BSTR text);
    void Clear();

private:
    Bstr m_bstrTag;
    mutable CriticalSection m_csTag;
};

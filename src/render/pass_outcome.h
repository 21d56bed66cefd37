#pragma once
// What a layer pass answers, from what the layers it called answered: a pass
// that called layers and saw every one of them fail did not do its work; one
// that did part of it, or had nothing to do, did.

#include <windows.h>

class PassOutcome {
public:
    // A layer's Update or Draw. S_FALSE counts as done.
    void Layer(HRESULT answer);
    // A nested group's own pass. S_FALSE (that pass did not run, the nesting
    // led back to a pass already running) counts neither way.
    void NestedPass(HRESULT answer);
    // S_OK, or the first failure when every answer counted was one.
    HRESULT Result() const;

private:
    void Count(HRESULT answer);

    unsigned m_done = 0;
    unsigned m_failed = 0;
    HRESULT m_firstFailure = S_OK;
};

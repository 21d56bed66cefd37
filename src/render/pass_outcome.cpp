// The answer of a layer pass.

#include "render/pass_outcome.h"

void PassOutcome::Layer(HRESULT answer) { Count(answer); }

void PassOutcome::NestedPass(HRESULT answer)
{
    if (answer != S_FALSE)
        Count(answer);
}

void PassOutcome::Count(HRESULT answer)
{
    if (SUCCEEDED(answer)) {
        ++m_done;
        return;
    }
    // Later failures only add to the count: E_FAIL, then E_POINTER, gives E_FAIL if nothing was
    // done, S_OK after any success.
    if (m_failed++ == 0)
        m_firstFailure = answer;
}

HRESULT PassOutcome::Result() const { return m_failed > 0 && m_done == 0 ? m_firstFailure : S_OK; }

#include "scene/scene_tag.h"

#include "components/failure_texts.h"

using namespace FailureTexts;

void SceneTag::CopyTo(const MethodSite& call, BSTR* text) const
{
    if (!text)
        call.Fail(E_FAIL, kNullOut, L"text");
    // Cleared first, so that a copy that cannot be made leaves null.
    *text = nullptr;
    Lock tag(m_csTag);
    *text = Bstr::CopyOf(m_bstrTag.Get()).Detach();
}

void SceneTag::Set(BSTR text)
{
    Lock tag(m_csTag);
    // The old text goes first, so a failed copy leaves no text at all.
    m_bstrTag.Reset();
    m_bstrTag = Bstr::CopyOf(text);
}

void SceneTag::Clear()
{
    Lock tag(m_csTag);
    m_bstrTag.Reset();
}

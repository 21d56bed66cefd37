#include "error_object.h"

#include <gtest/gtest.h>
#include "com/com_ptr.h"
#include "hresult.h"

ErrorObject TakeErrorObject()
{
    ErrorObject taken;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return taken;
    taken.present = true;
    info->GetGUID(&taken.iid);
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetSource(&text)) && text)
        taken.source = text;
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text)
        taken.description = text;
    SysFreeString(text);
    return taken;
}

void LeaveErrorObject(const wchar_t* source, const wchar_t* description, const IID& iid)
{
    ComPtr<ICreateErrorInfo> made;
    ASSERT_HR(CreateErrorInfo(made.Put()), S_OK);
    made->SetGUID(iid);
    made->SetSource(const_cast<LPOLESTR>(source));
    made->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    ASSERT_HR(made.As(info), S_OK);
    ASSERT_HR(SetErrorInfo(0, info.Get()), S_OK);
}

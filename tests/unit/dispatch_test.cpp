// Dispatch through the registered Orvex type library, and without it.

#include <gtest/gtest.h>
#include <string>
#include "client_calls.h"
#include "error_object.h"
#include "scene_graph_fixture.h"
#include "server_registration.h"

namespace {

using DispatchTest = SceneGraphTest;

HRESULT IdOf(IDispatch* dispatch, const wchar_t* name, DISPID* id)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT CallByName(IDispatch* dispatch, const wchar_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = IdOf(dispatch, name, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    VariantClear(&result);
    return hr;
}

GUID InterfaceOf(IDispatch* dispatch)
{
    ComPtr<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put())))
        return GUID_NULL;
    TYPEATTR* attributes = nullptr;
    info->GetTypeAttr(&attributes);
    GUID guid = attributes->guid;
    info->ReleaseTypeAttr(attributes);
    return guid;
}

TEST_F(DispatchTest, EachInterfaceDispatchesItsOwnMethodsOnceTheLibraryIsRegistered)
{
    UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);

    ComPtr<ISceneGraph> graph = Create();
    ComPtr<IDispatch> dispatch = Query<IDispatch>(graph.Get());
    IDispatch* graphDispatch = graph.Get();

    UINT count = 0;
    EXPECT_HR(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_HR(dispatch->GetTypeInfoCount(nullptr), E_POINTER);
    ComPtr<ITypeInfo> info;
    EXPECT_HR(dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.Put()), DISP_E_BADINDEX);

    // Not registered: the load failure comes back, and nothing is cached.
    ComPtr<ITypeLib> probe;
    const HRESULT notRegistered = LoadRegTypeLib(LIBID_Orvex, 1, 0, LOCALE_USER_DEFAULT, probe.Put());
    ASSERT_HR_FAILED(notRegistered);
    DISPID id = 0;
    EXPECT_HR(IdOf(dispatch.Get(), L"AddLayer", &id), notRegistered);
    {
        // And says what is missing.
        const std::wstring text = TakeErrorObject().description;
        EXPECT_NE(text.find(L"GetIDsOfNames: the type library Orvex 1.0 that describes the object could not be "
                            L"loaded: LoadRegTypeLib answered 0x"),
                  std::wstring::npos);
    }
    EXPECT_HR(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()), notRegistered);
    EXPECT_EQ(info.Get(), nullptr);
    DISPPARAMS none{};
    EXPECT_HR(dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              notRegistered);

    ComPtr<ITypeLib> library;
    ASSERT_HR(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_REGISTER, library.Put()), S_OK);

    // The next call loads it.
    EXPECT_EQ(InterfaceOf(dispatch.Get()), IID_ISceneGroup);
    EXPECT_EQ(InterfaceOf(graphDispatch), IID_ISceneGraph);

    DISPID addLayer = 0, again = 0, lowerCase = 0;
    EXPECT_HR(IdOf(dispatch.Get(), L"AddLayer", &addLayer), S_OK);
    EXPECT_HR(IdOf(dispatch.Get(), L"AddLayer", &again), S_OK);
    EXPECT_HR(IdOf(dispatch.Get(), L"addlayer", &lowerCase), S_OK) << "a cache miss goes to the type information";
    EXPECT_EQ(addLayer, again);
    EXPECT_EQ(addLayer, lowerCase);
    EXPECT_HR(IdOf(dispatch.Get(), L"GetTag", &id), DISP_E_UNKNOWNNAME) << "IDispatch is ISceneGroup";
    EXPECT_HR(IdOf(graphDispatch, L"GetTag", &id), S_OK);
    EXPECT_HR(IdOf(graphDispatch, L"AddLayer", &id), DISP_E_UNKNOWNNAME);

    TheJournal().Clear();
    EXPECT_HR(CallByName(dispatch.Get(), L"ClearViewState"), S_OK);
    EXPECT_HR(CallByName(graphDispatch, L"Shutdown"), S_OK);
    EXPECT_EQ(ClientCalls(), "ViewController.SetState(0) ViewController.SetState(0) LoaderService.Stop");

    dispatch.Reset();
    graph.Reset();
    UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
}

}  // namespace

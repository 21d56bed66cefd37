// What a script host reads after a failing call through IDispatch: the
// call's description in EXCEPINFO, where VBScript's Err.Description and
// JScript's e.message come from, with the HRESULTs of today.

#include <gtest/gtest.h>
#include "scene_graph_fixture.h"
#include <functional>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "error_object.h"
#include "reliability_support.h"
#include "server_registration.h"

namespace {

using DispatchErrorInfoTest = SceneGraphTest;

// Holds its own copies of the strings, so it stays valid after Invoke has freed the BSTRs they
// came from.
struct Answer {
    HRESULT hr;
    SCODE scode;
    std::wstring source;
    std::wstring description;
};

// Invokes name with the arguments (last argument first, as DISPPARAMS holds them).
Answer Invoke(IDispatch* dispatch, const wchar_t* name, std::vector<VARIANT> arguments)
{
    DISPPARAMS parameters{};
    parameters.cArgs = static_cast<UINT>(arguments.size());
    // With no arguments, cArgs is 0 and rgvarg is null. The block borrows the vector's storage, so
    // the vector must not change before the call returns.
    parameters.rgvarg = arguments.empty() ? nullptr : arguments.data();
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argumentError = 0;
    Answer answer{};
    answer.hr = dispatch->Invoke(IdOf(dispatch, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                                 &result, &exception, &argumentError);
    // A server may leave the strings out and supply this callback to fill them in on demand, so it
    // has to run before any field is read.
    if (exception.pfnDeferredFillIn)
        exception.pfnDeferredFillIn(&exception);
    answer.scode = exception.scode;
    // A std::wstring cannot be built from a null pointer, so a string the server left null is read
    // as empty.
    answer.source = exception.bstrSource ? exception.bstrSource : L"";
    answer.description = exception.bstrDescription ? exception.bstrDescription : L"";
    VariantClear(&result);
    // The caller owns the strings in EXCEPINFO. They are freed only after being copied into the
    // answer, and SysFreeString accepts null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return answer;
}

VARIANT Long(LONG value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Takes no reference, so the caller must keep the object alive through the call and must not pass
// the result to VariantClear, which would release a reference nobody took.
VARIANT Object(IUnknown* object)
{
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = object;  // borrowed
    return v;
}

TEST_F(DispatchErrorInfoTest, AFailingMethodsDescriptionArrivesInExcepinfo)
{
    RegisteredTypeLibrary library;
    ASSERT_HR(library.Result(), S_OK);
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<IDispatch> dispatch = Query<IDispatch>(graph.Get());
    ComPtr<FakeViewController> controller = components.ViewController();
    auto layer = MakeFake<FakeLayer>("Kind3");
    layer->SetKind(3);

    struct Row {
        const char* call;
        // The calls sit in lambdas so that they run in the loop, in row order, and not while the
        // table is built. The order matters: the second row shuts down the graph that the first
        // one needs working.
        std::function<Answer()> make;
        SCODE scode;
        std::wstring description;
    } rows[] = {
        {"SetViewFlag, the controller failing",
         [&] {
             controller->SetResult("SetFlag", E_ACCESSDENIED);
             Answer answer = Invoke(dispatch.Get(), L"SetViewFlag", {Long(1)});
             controller->SetResult("SetFlag", S_OK);
             return answer;
         },
         E_ACCESSDENIED, L"SetViewFlag: the view controller's SetFlag failed with 0x80070005 (E_ACCESSDENIED)."},
        {"AddLayer of kind 3 without a layer manager",
         [&] {
             graph->Shutdown();
             return Invoke(dispatch.Get(), L"AddLayer", {Object(static_cast<ILayer*>(layer.Get()))});
         },
         E_POINTER,
         L"AddLayer: the layer was added, but a layer of kind 3 is registered with the layer manager, and the "
         L"object has none (its class could not be created, or Shutdown has released it)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const Answer answer = row.make();
        // What ITypeInfo::Invoke answers for a failing method, as before.
        EXPECT_HR(answer.hr, DISP_E_EXCEPTION);
        // The method's own HRESULT arrives here, since hr only says that an exception was raised:
        // for the first row hr is DISP_E_EXCEPTION and scode is E_ACCESSDENIED.
        EXPECT_HR(answer.scode, row.scode);
        EXPECT_EQ(answer.source, L"OVSceneGraph.SceneGraph");
        EXPECT_EQ(answer.description, row.description);
    }
    // The second row's AddLayer fails but still adds the layer, as its description says, so the
    // layer is taken out again here.
    Query<ISceneGroup>(graph.Get())->RemoveAllLayers();
}

// Invoke's own refusal says what was wrong. (The type library that is not
// registered: DispatchTest.)
TEST_F(DispatchErrorInfoTest, TheDispatchMethodsOwnFailuresAreDescribed)
{
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<IDispatch> dispatch = Query<IDispatch>(graph.Get());
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"GetLayerCount")};
    RegisteredTypeLibrary library;
    ASSERT_HR(library.Result(), S_OK);
    // A valid identifier leaves the null DISPPARAMS as the reason for the refusal below.
    ASSERT_HR(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXCEPINFO exception{};
    UINT argumentError = 0;
    EXPECT_HR(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, nullptr, &exception,
                               &argumentError),
              E_INVALIDARG);
    // No method ran, so the failure is Invoke's own HRESULT, and its description is read from the
    // error object, not from EXCEPINFO.
    const ErrorObject error = TakeErrorObject();
    EXPECT_TRUE(IsEqualGUID(error.iid, IID_IDispatch));
    EXPECT_NE(error.description.find(L"Invoke: the DISPPARAMS are malformed"), std::wstring::npos);
}

}  // namespace

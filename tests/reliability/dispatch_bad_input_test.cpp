// Bad input through IDispatch on both interfaces, with the type library
// registered so that the calls reach the type information: null name arrays,
// null names, null identifier arrays, unknown names and members, missing and
// wrongly typed arguments, parameter structures whose counts promise arrays
// that are not there. Each call fails cleanly and leaks nothing.

#include <gtest/gtest.h>
#include "scene_graph_fixture.h"
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "reliability_support.h"
#include "server_registration.h"

namespace {

using DispatchBadInputTest = SceneGraphTest;

// Hands the caller's structure to Invoke unchanged, so counts and pointers that contradict each
// other reach the server as they are. Whatever the call gives back is released here, on failure as
// well as success, and only the HRESULT survives; the argument variants stay with the caller.
HRESULT InvokeParameters(IDispatch* dispatch, DISPID member, DISPPARAMS* parameters)
{
    VARIANT result;
    // VT_EMPTY makes the later VariantClear valid even when Invoke returns before writing a
    // result.
    VariantInit(&result);
    // Zeroed so that the three strings are null unless Invoke fills them; SysFreeString accepts
    // null.
    EXCEPINFO exception{};
    UINT argumentError = 0;
    const HRESULT hr = dispatch->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, parameters, &result,
                                        &exception, &argumentError);
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

// Builds a consistent structure: cArgs matches the vector and there are no named arguments. Invoke
// expects positional arguments last first, so callers must list them in reverse. The vector does
// not clear its variants, which is what lets it carry borrowed strings.
HRESULT InvokeWith(IDispatch* dispatch, DISPID member, std::vector<VARIANT> arguments)
{
    DISPPARAMS parameters{};
    parameters.cArgs = static_cast<UINT>(arguments.size());
    // data() of an empty vector may be non-null, so zero arguments are always sent with a null
    // array.
    parameters.rgvarg = arguments.empty() ? nullptr : arguments.data();
    return InvokeParameters(dispatch, member, &parameters);
}

// The pointer must come from a real BSTR, since readers of VT_BSTR rely on its length prefix; a
// plain literal will not do. The result must not be passed to VariantClear, which would free the
// caller's string.
VARIANT Text(const wchar_t* text)
{
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = const_cast<BSTR>(text);  // borrowed: the caller keeps it
    return value;
}

TEST_F(DispatchBadInputTest, MalformedDispatchCallsFailCleanly)
{
    // Declared first, so it is destroyed after the string and both interface pointers.
    RegisteredTypeLibrary registered;
    ASSERT_HR(registered.Result(), S_OK);
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    const Bstr text = Bstr::Attach(SysAllocString(L"abc"));

    struct Row {
        const char* call;
        std::function<HRESULT(IDispatch*)> run;
        // An empty value makes the loop check only that the call failed, for cases where the exact
        // code is not pinned.
        std::optional<HRESULT> expected;  // none: any failure
    };
    const std::vector<Row> rows = {
        {"GetIDsOfNames with a null name array",
         [](IDispatch* d) {
             DISPID id = 0;
             return d->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, &id);
         },
         E_INVALIDARG},
        {"GetIDsOfNames with a null name",
         [](IDispatch* d) {
             // The array itself is valid and only its element is null, unlike the row above.
             LPOLESTR names[] = {nullptr};
             DISPID id = 0;
             return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
         },
         E_INVALIDARG},
        {"GetIDsOfNames with a null identifier array",
         [](IDispatch* d) {
             LPOLESTR names[] = {const_cast<LPOLESTR>(L"Shutdown")};
             return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr);
         },
         E_INVALIDARG},
        {"GetIDsOfNames with no names and a null name array",
         [](IDispatch* d) {
             DISPID id = 0;
             return d->GetIDsOfNames(IID_NULL, nullptr, 0, LOCALE_USER_DEFAULT, &id);
         },
         E_INVALIDARG},
        {"GetIDsOfNames with no names",
         [](IDispatch* d) {
             // The array pointer is valid here, so the zero count alone has to cause the refusal.
             LPOLESTR names[] = {nullptr};
             DISPID id = 0;
             return d->GetIDsOfNames(IID_NULL, names, 0, LOCALE_USER_DEFAULT, &id);
         },
         E_INVALIDARG},
        {"GetIDsOfNames with an empty name",
         [](IDispatch* d) {
             LPOLESTR names[] = {const_cast<LPOLESTR>(L"")};
             DISPID id = 0;
             return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
         },
         DISP_E_UNKNOWNNAME},
        {"GetIDsOfNames with a name of neither interface",
         [](IDispatch* d) {
             LPOLESTR names[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
             DISPID id = 0;
             return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
         },
         DISP_E_UNKNOWNNAME},
        {"Invoke of a member that does not exist", [](IDispatch* d) { return InvokeWith(d, 0x7FFF, {}); },
         DISP_E_MEMBERNOTFOUND},
        {"Invoke with null parameters",
         [](IDispatch* d) {
             // This row runs against both interfaces, so it picks whichever of the two names
             // resolves on the target. With a member that exists, the null parameters are what
             // gets refused, not the identifier.
             return d->Invoke(IdOf(d, L"ResetViewState") != DISPID_UNKNOWN ? IdOf(d, L"ResetViewState")
                                                                           : IdOf(d, L"ResetFrameCount"),
                              IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr);
         },
         E_INVALIDARG},
    };
    struct Interface {
        const char* name;
        // Borrowed from graph or group, which must stay alive until the loop ends.
        IDispatch* dispatch;
        const wchar_t* textMethod;
        const wchar_t* indexMethod;
    };
    const Interface interfaces[] = {
        {"ISceneGraph", graph.Get(), L"SetTag", L"ResizeView"},
        {"ISceneGroup", group.Get(), L"SetViewText", L"GetLayer"},
    };
    long tried = 0;
    for (const Interface& target : interfaces) {
        SCOPED_TRACE(target.name);
        // A fresh copy for each interface, because the rows added below capture identifiers looked
        // up on this one.
        std::vector<Row> all = rows;
        const DISPID textMethod = IdOf(target.dispatch, target.textMethod);
        const DISPID indexMethod = IdOf(target.dispatch, target.indexMethod);
        // Stops the test here, since an unresolved identifier would make the rows below fail for
        // the wrong reason.
        ASSERT_NE(textMethod, DISPID_UNKNOWN);
        ASSERT_NE(indexMethod, DISPID_UNKNOWN);
        all.push_back({"Invoke with an argument missing", [=](IDispatch* d) { return InvokeWith(d, textMethod, {}); },
                       DISP_E_BADPARAMCOUNT});
        all.push_back({"Invoke with a text where numbers belong",
                       [&, indexMethod](IDispatch* d) {
                           // "abc" has no numeric value, so it cannot be converted to the numbers
                           // the method takes.
                           return InvokeWith(d, indexMethod, {Text(text.Get()), Text(text.Get())});
                       },
                       std::nullopt});

        // Parameters the type information would read past: each is refused
        // before the call, whatever the member.
        struct Parameters {
            const char* call;
            DISPID member;
            // Never more than two where an array is given, so a server that believes the count
            // still reads inside it.
            UINT arguments;      // how many cArgs claims
            bool argumentArray;  // rgvarg given (room for two)
            UINT named;          // how many cNamedArgs claims
            bool namedArray;     // rgdispidNamedArgs given (room for two)
            HRESULT expected;
        };
        // Named arguments are part of cArgs, so one argument with two names contradicts itself
        // even with both arrays present. The last row is the valid counterpart: one argument, one
        // name, and names[0] is 0, the position of the first parameter, so the call succeeds.
        const Parameters malformed[] = {
            {"Invoke with an argument counted and no argument array", textMethod, 1, false, 0, false, E_INVALIDARG},
            {"Invoke with two arguments counted and no argument array", indexMethod, 2, false, 0, false, E_INVALIDARG},
            {"Invoke with a named argument and no identifier array", textMethod, 1, true, 1, false, E_INVALIDARG},
            {"Invoke with named arguments only and no arrays", textMethod, 0, false, 1, false, E_INVALIDARG},
            {"Invoke with more named arguments than arguments", textMethod, 1, true, 2, true, E_INVALIDARG},
            {"Invoke with the argument named by its position", textMethod, 1, true, 1, true, S_OK},
        };
        for (const Parameters& p : malformed) {
            all.push_back({p.call,
                           [&, p](IDispatch* d) {
                               VARIANT arguments[] = {Text(text.Get()), Text(text.Get())};
                               // Identifiers of the first and second parameters; cNamedArgs
                               // decides how many are seen.
                               DISPID names[] = {0, 1};
                               DISPPARAMS parameters{};
                               parameters.cArgs = p.arguments;
                               parameters.rgvarg = p.argumentArray ? arguments : nullptr;
                               parameters.cNamedArgs = p.named;
                               parameters.rgdispidNamedArgs = p.namedArray ? names : nullptr;
                               return InvokeParameters(d, p.member, &parameters);
                           },
                           p.expected});
        }
        for (const Row& row : all) {
            SCOPED_TRACE(row.call);
            const HRESULT hr = row.run(target.dispatch);
            if (row.expected)
                EXPECT_HR(hr, *row.expected);
            else
                EXPECT_HR_FAILED(hr);
            // Seventeen rows for each interface, nine shared and eight added, so a full run counts
            // 34.
            ++tried;
        }
    }

    // Both references have to go before CanUnloadNow is asked, as either would keep the object
    // alive. S_OK then shows that none of the calls above, failed ones included, left behind a
    // reference that holds the server loaded.
    EXPECT_HR(graph->Shutdown(), S_OK);
    group.Reset();
    graph.Reset();
    EXPECT_HR(CanUnloadNow(), S_OK);

    Figures figures("dispatch bad input");
    figures.Set("bad inputs tried", tried);
    figures.Print();
}

}  // namespace

#include "com/dual_dispatch.h"

#include "OVSceneGraph.h"
#include "com/server_module.h"

#include <new>
#include "com/error_info.h"

namespace {

// Leaves the error object of an IDispatch method's own failure.
HRESULT Explained(HRESULT hr, const wchar_t* method, const wchar_t* text)
{
    MethodSite{nullptr, IID_IDispatch, method}.Report(hr, text);
    return hr;
}

// A type library that cannot be loaded is an installation left unfinished.
HRESULT ExplainLoadFailure(HRESULT hr, const wchar_t* method)
{
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    wchar_t text[ComError::kTextLength];
    _snwprintf(text, ComError::kTextLength,
               L"the type library Orvex 1.0 that describes the object could not be loaded: LoadRegTypeLib "
               L"answered %ls. The installer registers it (or regtlb.exe).",
               code);
    text[ComError::kTextLength - 1] = L'\0';
    return Explained(hr, method, text);
}

}  // namespace

HRESULT TypeInfoHolder::Load(LCID locale, ComPtr<ITypeInfo>& info)
{
    Lock guard(TheModule().ModuleLock());
    if (!m_info) {
        ComPtr<ITypeLib> library;
        HRESULT hr = LoadRegTypeLib(LIBID_Orvex, 1, 0, locale, library.Put());
        if (FAILED(hr))
            return hr;
        ComPtr<ITypeInfo> loaded;
        hr = library->GetTypeInfoOfGuid(m_iid, loaded.Put());
        if (FAILED(hr))
            return hr;
        ComPtr<ITypeInfo2> richer;
        if (SUCCEEDED(loaded.As(richer)))
            loaded = ComPtr<ITypeInfo>(richer.Get());

        std::vector<Name> names;
        TYPEATTR* attributes = nullptr;
        if (SUCCEEDED(loaded->GetTypeAttr(&attributes))) {
            for (UINT i = 0; i < attributes->cFuncs; ++i) {
                FUNCDESC* function = nullptr;
                if (FAILED(loaded->GetFuncDesc(i, &function)))
                    continue;
                Bstr name;
                if (SUCCEEDED(loaded->GetDocumentation(function->memid, name.Put(), nullptr, nullptr, nullptr)))
                    names.push_back({std::wstring(name.CStr(), SysStringLen(name.Get())), function->memid});
                loaded->ReleaseFuncDesc(function);
            }
            loaded->ReleaseTypeAttr(attributes);
        }
        m_names = std::move(names);
        m_info = std::move(loaded);
    }
    info = m_info;
    return S_OK;
}

HRESULT TypeInfoHolder::GetTypeInfo(UINT index, LCID locale, ITypeInfo** out)
{
    if (index != 0)
        return DISP_E_BADINDEX;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return RunMethod([&] {
        ComPtr<ITypeInfo> info;
        HRESULT hr = Load(locale, info);
        if (FAILED(hr))
            return ExplainLoadFailure(hr, L"GetTypeInfo");
        *out = info.Detach();
        return hr;
    });
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids)
{
    return RunMethod([&] {
        ComPtr<ITypeInfo> info;
        HRESULT hr = Load(locale, info);
        if (FAILED(hr))
            return ExplainLoadFailure(hr, L"GetIDsOfNames");
        // The type information reads the first name and writes the
        // identifiers without looking: a request without them is the
        // caller's error, not a crash.
        if (count == 0 || !names || !ids)
            return Explained(E_INVALIDARG, L"GetIDsOfNames", L"no names were asked for, or an array is null.");
        for (UINT i = 0; i < count; ++i) {
            if (!names[i])
                return Explained(E_INVALIDARG, L"GetIDsOfNames", L"a name asked for is null.");
        }
        if (count == 1) {
            const size_t length = wcslen(names[0]);
            for (const Name& name : m_names) {
                if (name.text.size() == length && name.text.compare(0, length, names[0]) == 0) {
                    ids[0] = name.id;
                    return S_OK;
                }
            }
        }
        return info->GetIDsOfNames(names, count, ids);
    });
}

HRESULT CheckDispatchParameters(const DISPPARAMS* params)
{
    if (!params)
        return E_INVALIDARG;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs)
        return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT TypeInfoHolder::Invoke(IDispatch* self, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError, LCID locale)
{
    return RunMethod([&] {
        ComPtr<ITypeInfo> info;
        HRESULT hr = Load(locale, info);
        if (FAILED(hr))
            return ExplainLoadFailure(hr, L"Invoke");
        // Checked after the load, as GetIDsOfNames checks its request, so
        // that an unregistered library still answers with its load failure.
        hr = CheckDispatchParameters(params);
        if (FAILED(hr))
            return Explained(hr, L"Invoke",
                             L"the DISPPARAMS are malformed: null, or their counts promise arguments or named "
                             L"arguments that are not there.");
        // A failing method left its error object, which the type
        // information hands on in EXCEPINFO.
        return info->Invoke(self, member, flags, params, result, exception, argumentError);
    });
}

void TypeInfoHolder::Release()
{
    Lock guard(TheModule().ModuleLock());
    m_info.Reset();
    m_names.clear();
}

namespace {

// A holder made when the module loads, without an allocation (so that no
// first call of a process can fail to make it), and never destroyed: the type
// information is dropped explicitly when the module is unloaded, not by a
// destructor running at process exit.
class LoadTimeHolder {
public:
    explicit LoadTimeHolder(const IID& iid) noexcept { new (m_storage) TypeInfoHolder(iid); }
    TypeInfoHolder& Get() noexcept { return *std::launder(reinterpret_cast<TypeInfoHolder*>(m_storage)); }

private:
    alignas(TypeInfoHolder) unsigned char m_storage[sizeof(TypeInfoHolder)];
};

LoadTimeHolder g_sceneGraphTypeInfo(IID_ISceneGraph);
LoadTimeHolder g_sceneGroupTypeInfo(IID_ISceneGroup);

}  // namespace

TypeInfoHolder& SceneGraphTypeInfo() { return g_sceneGraphTypeInfo.Get(); }

TypeInfoHolder& SceneGroupTypeInfo() { return g_sceneGroupTypeInfo.Get(); }

void ReleaseTypeInfo()
{
    SceneGraphTypeInfo().Release();
    SceneGroupTypeInfo().Release();
}

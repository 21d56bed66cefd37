#pragma once
// What the demo layers share: ILayer with IDispatch through the Orvex type
// library (so that script creates and passes them), fixed name, kind, order
// and resolution, and the hooks each layer fills in.

#include <atomic>
#include "OVSceneGraph.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "com/uuidof.h"
#include "draw.h"
#include "object.h"

// The ILayer type information of the registered Orvex 1.0 type library.
HRESULT LoadLayerTypeInfo(ComPtr<ITypeInfo>* info);

// Derived supplies: static constexpr kName, kKind, kOrder, kBaseResolution;
// DrawLayer(FrameContext&), UpdateLayer(const DemoView&) and
// ReleaseDeviceResources(). The hooks run on the threads of the calls:
// DrawLayer and ReleaseDeviceResources on the drawing thread, UpdateLayer on
// the scene graph's render thread.
template <class Derived, class... Markers>
class DemoLayer : public DemoObject<Derived, ILayer, Markers...> {
public:
    using Interfaces = InterfaceTable<Answer<ILayer>, Answer<IDispatch, ILayer>, Answer<Markers>...>;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        ComPtr<ITypeInfo> loaded;
        const HRESULT hr = TypeInfo(&loaded);
        if (SUCCEEDED(hr))
            *info = loaded.Detach();
        return hr;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        ComPtr<ITypeInfo> info;
        const HRESULT hr = TypeInfo(&info);
        if (FAILED(hr))
            return hr;
        return DispGetIDsOfNames(info.Get(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override
    {
        ComPtr<ITypeInfo> info;
        const HRESULT hr = TypeInfo(&info);
        if (FAILED(hr))
            return hr;
        return DispInvoke(static_cast<ILayer*>(this), info.Get(), id, flags, parameters, result, exception,
                          argumentError);
    }

    // ILayer
    STDMETHODIMP GetName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(Derived::kName);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetVisible(VARIANT_BOOL* visible) override
    {
        if (!visible)
            return E_POINTER;
        *visible = VARIANT_TRUE;
        return S_OK;
    }
    // The last notified value is kept; it has no effect on the picture.
    STDMETHODIMP Notify(long value) override
    {
        m_notified = value;
        return S_OK;
    }
    STDMETHODIMP GetKind(long* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = Derived::kKind;
        return S_OK;
    }
    STDMETHODIMP GetAttachment(LayerAttachment** attachment) override
    {
        if (!attachment)
            return E_POINTER;
        *attachment = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetOrder(long* order) override
    {
        if (!order)
            return E_POINTER;
        *order = Derived::kOrder;
        return S_OK;
    }
    STDMETHODIMP Draw(ICamera* camera) override
    {
        FrameContext context;
        if (!MakeFrameContext(camera, &context))
            return S_FALSE;
        return RunMethod([&] {
            static_cast<Derived*>(this)->DrawLayer(context);
            return S_OK;
        });
    }
    STDMETHODIMP Update(ICamera* camera) override
    {
        ComPtr<IDemoCamera> demoCamera;
        if (!camera || FAILED(camera->QueryInterface(IID_IDemoCamera, reinterpret_cast<void**>(demoCamera.Put()))))
            return S_FALSE;
        DemoView view{};
        demoCamera->GetView(&view);
        return RunMethod([&] {
            static_cast<Derived*>(this)->UpdateLayer(view);
            return S_OK;
        });
    }
    // Device resources are given up whenever the device is about to be reset
    // and when the layer leaves a list, so that no layer keeps a device alive.
    STDMETHODIMP OnDeviceLost(long*) override
    {
        static_cast<Derived*>(this)->ReleaseDeviceResources();
        return S_OK;
    }
    STDMETHODIMP OnDeviceReset(long*) override { return S_OK; }
    STDMETHODIMP GetBaseResolution(double* resolution) override
    {
        if (!resolution)
            return E_POINTER;
        *resolution = Derived::kBaseResolution;
        return S_OK;
    }
    STDMETHODIMP GetLevel(long* level) override
    {
        if (!level)
            return E_POINTER;
        *level = 1;
        return S_OK;
    }

    void UpdateLayer(const DemoView&) {}
    void ReleaseDeviceResources() {}

private:
    HRESULT TypeInfo(ComPtr<ITypeInfo>* info)
    {
        Lock lock(m_typeInfoLock);
        if (!m_typeInfo) {
            const HRESULT hr = LoadLayerTypeInfo(&m_typeInfo);
            if (FAILED(hr))
                return hr;
        }
        *info = m_typeInfo;
        return S_OK;
    }

    CriticalSection m_typeInfoLock;
    ComPtr<ITypeInfo> m_typeInfo;
    std::atomic<long> m_notified{0};
};

#pragma once
// The component methods a fake answers by noting the call and nothing else:
// each is Fake::Called(method, arguments...), which the testkit's recording
// fakes write to the journal ("LayerManager.UpdateLayer(Layer#1,Camera)")
// and the benchmarks' light fakes only count. A fake derives from the base
// of its interface and overrides the methods it answers otherwise; these
// write no out value. Methods whose out values every fake writes (the
// getters, HasChanges, TestLayer, GetRenderDevice) are each fake's own.

#include "OVSceneGraph.h"
#include "support/dispatch_stub.h"

template <class Fake>
class ViewControllerCalls : public IViewController {
public:
    STDMETHODIMP SetState(LONG state) override { return Self().Called("SetState", state); }
    STDMETHODIMP SetLocation(double x, double y, double z) override { return Self().Called("SetLocation", x, y, z); }
    STDMETHODIMP SetOptionA(LONG value) override { return Self().Called("SetOptionA", value); }
    STDMETHODIMP SetIndexedOption(LONG index, LONG value) override
    {
        return Self().Called("SetIndexedOption", index, value);
    }
    STDMETHODIMP SetOptionC(LONG value) override { return Self().Called("SetOptionC", value); }
    STDMETHODIMP SetOptionB(LONG value) override { return Self().Called("SetOptionB", value); }
    STDMETHODIMP SetStyle(LONG value) override { return Self().Called("SetStyle", value); }
    STDMETHODIMP SetFlag(LONG value) override { return Self().Called("SetFlag", value); }
    STDMETHODIMP SetText(VARIANT text) override { return Self().Called("SetText", text); }
    STDMETHODIMP DrawOverlay(ICamera* camera) override { return Self().Called("DrawOverlay", camera); }
    STDMETHODIMP UpdateOverlay(ICamera* camera) override { return Self().Called("UpdateOverlay", camera); }
    STDMETHODIMP AttachWindow(LONG window) override { return Self().Called("AttachWindow", window); }
    STDMETHODIMP Close() override { return Self().Called("Close"); }
    STDMETHODIMP SetFrame(LONG a, LONG b, LONG c, LONG d) override { return Self().Called("SetFrame", a, b, c, d); }

private:
    Fake& Self() { return static_cast<Fake&>(*this); }
};

template <class Fake>
class LayerManagerCalls : public ILayerManager {
public:
    STDMETHODIMP UpdateLayer(ILayer* layer, ICamera* camera) override
    {
        return Self().Called("UpdateLayer", layer, camera);
    }
    STDMETHODIMP RegisterLayer(ILayer* layer) override { return Self().Called("RegisterLayer", layer); }
    STDMETHODIMP UnregisterLayer(ILayer* layer) override { return Self().Called("UnregisterLayer", layer); }
    STDMETHODIMP PrepareFrame() override { return Self().Called("PrepareFrame"); }
    STDMETHODIMP RefreshLayer(ILayer* layer) override { return Self().Called("RefreshLayer", layer); }
    STDMETHODIMP PickLayer(ILayer* layer, LONG x, LONG y, double*, double*, VARIANT_BOOL*, VARIANT_BOOL*) override
    {
        return Self().Called("PickLayer", layer, x, y);
    }
    STDMETHODIMP ResubmitLayer(ILayer* layer) override { return Self().Called("ResubmitLayer", layer); }
    STDMETHODIMP Resume() override { return Self().Called("Resume"); }
    STDMETHODIMP Pause() override { return Self().Called("Pause"); }
    STDMETHODIMP SetOption(LONG value) override { return Self().Called("SetOption", value); }
    STDMETHODIMP UpdateView(ICamera* camera) override { return Self().Called("UpdateView", camera); }
    STDMETHODIMP MoveLayerLater(ILayer* layer) override { return Self().Called("MoveLayerLater", layer); }
    STDMETHODIMP MoveLayerEarlier(ILayer* layer) override { return Self().Called("MoveLayerEarlier", layer); }
    STDMETHODIMP ProcessPending() override { return Self().Called("ProcessPending"); }

private:
    Fake& Self() { return static_cast<Fake&>(*this); }
};

template <class Fake>
class LoaderServiceCalls : public ILoaderService {
public:
    STDMETHODIMP Start() override { return Self().Called("Start"); }
    STDMETHODIMP Stop() override { return Self().Called("Stop"); }

private:
    Fake& Self() { return static_cast<Fake&>(*this); }
};

template <class Fake>
class RenderWindowCalls : public IRenderWindow {
public:
    STDMETHODIMP SetWindow(LONG window) override { return Self().Called("SetWindow", window); }
    STDMETHODIMP Resize(LONG width, LONG height) override { return Self().Called("Resize", width, height); }

private:
    Fake& Self() { return static_cast<Fake&>(*this); }
};

// The camera's setters: a fake that keeps what it is given overrides them.
template <class Fake>
class CameraCalls : public ICamera {
public:
    STDMETHODIMP SetRenderDevice(IRenderDevice* device) override { return Self().Called("SetRenderDevice", device); }
    STDMETHODIMP SetWindow(LONG window) override { return Self().Called("SetWindow", window); }
    STDMETHODIMP SetLayerManager(ILayerManager* layerManager) override
    {
        return Self().Called("SetLayerManager", layerManager);
    }

private:
    Fake& Self() { return static_cast<Fake&>(*this); }
};

template <class Fake>
class LayerCalls : public DispatchStub<ILayer> {
public:
    STDMETHODIMP Notify(LONG value) override { return Self().Called("Notify", value); }
    STDMETHODIMP Draw(ICamera* camera) override { return Self().Called("Draw", camera); }
    STDMETHODIMP Update(ICamera* camera) override { return Self().Called("Update", camera); }
    STDMETHODIMP OnDeviceLost(LONG*) override { return Self().Called("OnDeviceLost"); }
    STDMETHODIMP OnDeviceReset(LONG*) override { return Self().Called("OnDeviceReset"); }

private:
    Fake& Self() { return static_cast<Fake&>(*this); }
};

#pragma once
// Recording fakes of the layers clients hand in, and of the attachment a
// kind-6 layer hands out.

#include <optional>
#include "OVSceneGraph.h"
#include "fake_base.h"
#include "support/component_calls.h"

// Keeps no reference on the layer manager it is given.
class FakeAttachment : public ComObject<FakeAttachment, FakeBase, LayerAttachment> {
public:
    using Interfaces = InterfaceTable<Answer<LayerAttachment>>;

    // Label "Attachment#n" unless one is given.
    explicit FakeAttachment(std::string label = {});
    STDMETHODIMP SetLayerManager(ILayerManager* layerManager) override;
};

// Label "Layer#n" unless one is given. Answers ILeadingLayer / ITrailingLayer
// on request, from the same object.
class FakeLayer : public ComObject<FakeLayer, FakeBase, LayerCalls<FakeLayer>, ILeadingLayer, ITrailingLayer> {
public:
    using Interfaces =
        InterfaceTable<Answer<ILayer>, Answer<IDispatch, ILayer>, Answer<ILeadingLayer>, Answer<ITrailingLayer>>;

    explicit FakeLayer(std::string label = {});
    ~FakeLayer() override;

    // GetName answers a copy of the text, or a null BSTR. Default: the label.
    void SetName(std::optional<std::wstring> name);
    void SetVisible(VARIANT_BOOL visible) { m_visible = visible; }
    // Replaces any sequence of kinds.
    void SetKind(long kind);
    // GetKind answers these in turn, then keeps answering the last.
    void SetKindSequence(std::vector<long> kinds);
    void SetOrder(long order) { m_order = order; }
    void SetBaseResolution(double resolution);
    void SetLevel(long level) { m_level = level; }
    // Held with a reference; null: the layer has none.
    void SetAttachment(LayerAttachment* attachment);
    void SetLeading(bool leading) { m_leading = leading; }
    void SetTrailing(bool trailing) { m_trailing = trailing; }
    // Both marker queries fail with this result (S_OK: answered as set above).
    void SetMarkerQueryResult(HRESULT result) { m_markerQueryResult = result; }

    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetVisible(VARIANT_BOOL* visible) override;
    STDMETHODIMP GetKind(LONG* kind) override;
    STDMETHODIMP GetAttachment(LayerAttachment** attachment) override;
    STDMETHODIMP GetOrder(LONG* order) override;
    STDMETHODIMP GetBaseResolution(double* resolution) override;
    STDMETHODIMP GetLevel(LONG* level) override;

protected:
    // The marker interfaces: answered only as set, or failing with the
    // forced result.
    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override;

private:
    std::optional<std::wstring> m_name;
    std::atomic<VARIANT_BOOL> m_visible{VARIANT_TRUE};
    std::vector<long> m_kinds{0};
    size_t m_nextKind = 0;
    std::atomic<long> m_order{0};
    double m_baseResolution = 0;
    std::atomic<long> m_level{0};
    ComPtr<LayerAttachment> m_attachment;
    std::atomic<bool> m_leading{false};
    std::atomic<bool> m_trailing{false};
    std::atomic<HRESULT> m_markerQueryResult{S_OK};
};

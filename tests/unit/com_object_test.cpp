// Tests of the IUnknown base every fake and demo component is built on: what
// its table answers, the query hook, and how each lifetime ends.

#include <gtest/gtest.h>
#include <ocidl.h>
#include "OVSceneGraph.h"
#include "hresult.h"
#include "com/com_object.h"

namespace {

// Answers IClassFactory2, its base IClassFactory and ILeadingLayer; the hook
// refuses ILeadingLayer while told to.
template <Lifetime lifetime>
class Probe : public ComObject<Probe<lifetime>, ComObjectRoot, IClassFactory2, ILeadingLayer> {
public:
    using Interfaces =
        InterfaceTable<Answer<IClassFactory2>, Answer<IClassFactory, IClassFactory2>, Answer<ILeadingLayer>>;
    static constexpr Lifetime kLifetime = lifetime;

    explicit Probe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Probe() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    bool refuseLeading = false;

    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP LockServer(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetLicInfo(LICINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP RequestLicKey(DWORD, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInstanceLic(IUnknown*, IUnknown*, REFIID, BSTR, void**) override { return E_NOTIMPL; }

private:
    std::optional<HRESULT> QueryHook(REFIID iid, void**) override
    {
        if (iid == IID_ILeadingLayer && refuseLeading)
            return E_NOINTERFACE;
        return std::nullopt;
    }

    bool* const m_destroyed;
};

using HeapProbe = Probe<Lifetime::ByReferences>;
using LocalProbe = Probe<Lifetime::ByScope>;

TEST(ComObjectTest, TableAnswersEachRowWithAReferenceAndNothingElse)
{
    LocalProbe probe;
    void* const factory2 = static_cast<IClassFactory2*>(&probe);
    void* const leading = static_cast<ILeadingLayer*>(&probe);
    struct Case {
        const IID* iid;
        HRESULT result;
        void* answer;
    } const cases[] = {
        {&IID_IUnknown, S_OK, factory2},  // the first row is the identity
        {&IID_IClassFactory2, S_OK, factory2},
        {&IID_IClassFactory, S_OK, factory2},  // a base interface, through its row
        {&IID_ILeadingLayer, S_OK, leading},
        {&IID_ITrailingLayer, E_NOINTERFACE, nullptr},
        {&IID_IDispatch, E_NOINTERFACE, nullptr},
    };
    for (const Case& c : cases) {
        const long before = probe.References();
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(probe.QueryInterface(*c.iid, &out), c.result);
        EXPECT_EQ(out, c.answer);
        EXPECT_EQ(probe.References(), before + (c.answer ? 1 : 0));
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_HR(probe.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(probe.References(), 1);
}

TEST(ComObjectTest, HookAnswersBeforeTheTable)
{
    LocalProbe probe;
    probe.refuseLeading = true;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_HR(probe.QueryInterface(IID_ILeadingLayer, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr) << "the hook sees out already null";
    EXPECT_EQ(probe.References(), 1);

    probe.refuseLeading = false;
    ASSERT_HR(probe.QueryInterface(IID_ILeadingLayer, &out), S_OK);
    static_cast<ILeadingLayer*>(out)->Release();
}

TEST(ComObjectTest, LifetimesEndAsStated)
{
    bool destroyed = false;
    IClassFactory* heap = new HeapProbe(&destroyed);
    EXPECT_EQ(heap->AddRef(), 1u) << "made without a reference";
    ILeadingLayer* leading = nullptr;
    ASSERT_HR(heap->QueryInterface(IID_ILeadingLayer, reinterpret_cast<void**>(&leading)), S_OK);
    EXPECT_EQ(heap->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(leading->Release(), 0u);
    EXPECT_TRUE(destroyed) << "the last Release deletes, through any interface";

    destroyed = false;
    {
        LocalProbe local(&destroyed);
        EXPECT_EQ(local.References(), 1) << "the scope's own reference";
        EXPECT_EQ(local.AddRef(), 2u);
        EXPECT_EQ(local.Release(), 1u);
        EXPECT_EQ(local.Release(), 0u);
        EXPECT_FALSE(destroyed) << "a scoped object outlives its count";
        EXPECT_FALSE(local.TryAddReference()) << "no reference is taken once the count reached zero";
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace

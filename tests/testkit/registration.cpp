/*
 * Lets COM create fakes in place of the component classes. Register makes a FakeFactory for each
 * chosen component and registers it under its CLSID; creating that class then reaches
 * CreateInstance, which builds the fake, passes on the fault flags and queries it for the
 * requested interface. FailRun and FailQuery set flags in the factory, so they act on fakes
 * created later and do nothing for a component that is not registered.
 */
#include "registration.h"

#include <gtest/gtest.h>
#include "hresult.h"

namespace {

struct ClassEntry {
    Component component;
    const CLSID* clsid;
};

// Register walks this table, so a new component needs an entry here as well as a case in
// MakeComponent.
const ClassEntry kClasses[] = {
    {Component::ViewController, &CLSID_ViewController},
    {Component::RenderWindow, &CLSID_RenderWindow},
    {Component::Camera, &CLSID_Camera},
    {Component::LayerManager, &CLSID_LayerManager},
    {Component::LoaderService, &CLSID_LoaderService},
};

ComPtr<ComponentFake> MakeComponent(Component component)
{
    switch (component) {
    case Component::ViewController:
        return ComPtr<ComponentFake>(MakeFake<FakeViewController>().Get());
    case Component::RenderWindow:
        return ComPtr<ComponentFake>(MakeFake<FakeRenderWindow>().Get());
    case Component::Camera:
        return ComPtr<ComponentFake>(MakeFake<FakeCamera>().Get());
    case Component::LayerManager:
        return ComPtr<ComponentFake>(MakeFake<FakeLayerManager>().Get());
    case Component::LoaderService:
        return ComPtr<ComponentFake>(MakeFake<FakeLoaderService>().Get());
    }
    return nullptr;
}

}  // namespace

// The class object of one component class. Not a fake: it is not counted
// among the live fakes.
class FakeFactory final : public ComObject<FakeFactory, ComObjectRoot, IClassFactory> {
public:
    using Interfaces = InterfaceTable<Answer<IClassFactory>>;

    explicit FakeFactory(Component component) : m_component(component) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<ComponentFake> fake = MakeComponent(m_component);
        // The faults are set before any interface is requested, so the queries below already meet
        // them.
        fake->SetFailRun(m_failRun);
        fake->SetHideInterface(m_failQuery);
        // The fake's IUnknown is its component interface, so any of its
        // interfaces can be asked for from there.
        IUnknown* unknown = nullptr;
        HRESULT hr = fake->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (FAILED(hr))
            return hr;
        hr = unknown->QueryInterface(iid, out);
        // After a successful query the caller's own reference in out keeps the fake alive.
        unknown->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    // Once set, both flags hold for every later CreateInstance of this factory; Register clears
    // them by making a new factory.
    std::atomic<bool> m_failRun{false};
    std::atomic<bool> m_failQuery{false};

private:
    const Component m_component;
};

FakeComponents::FakeComponents(ComponentSet components) { Register(components); }

FakeComponents::~FakeComponents() { RevokeAll(); }

void FakeComponents::Register(ComponentSet components)
{
    // Revoking first keeps a CLSID from being registered twice and drops the old factories with
    // their fault flags.
    RevokeAll();
    for (const ClassEntry& entry : kClasses) {
        // For example, a set of 5 is 1 | 4: it selects ViewController and Camera and skips the
        // other three.
        if (!(components & static_cast<ComponentSet>(entry.component)))
            continue;
        ComPtr<FakeFactory> factory(new FakeFactory(entry.component));
        DWORD cookie = 0;
        HRESULT hr =
            CoRegisterClassObject(*entry.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        // A failure is reported without ending the loop. The component stays out of
        // m_registrations, so IsRegistered answers false for it.
        EXPECT_HR(hr, S_OK) << "CoRegisterClassObject of component " << static_cast<unsigned>(entry.component);
        if (SUCCEEDED(hr))
            m_registrations.push_back({entry.component, factory, cookie});
    }
}

void FakeComponents::RevokeAll()
{
    // COM expects the revocation in the apartment that registered the class, so this object must
    // be destroyed there too.
    for (const Registration& registration : m_registrations)
        CoRevokeClassObject(registration.cookie);
    m_registrations.clear();
}

bool FakeComponents::IsRegistered(Component component) const { return FactoryOf(component) != nullptr; }

FakeFactory* FakeComponents::FactoryOf(Component component) const
{
    for (const Registration& registration : m_registrations) {
        // The pointer is borrowed from the registration and must not be kept past Register or
        // RevokeAll.
        if (registration.component == component)
            return registration.factory.Get();
    }
    return nullptr;
}

void FakeComponents::FailRun(Component component)
{
    if (FakeFactory* factory = FactoryOf(component))
        factory->m_failRun = true;
}

void FakeComponents::FailQuery(Component component)
{
    if (FakeFactory* factory = FactoryOf(component))
        factory->m_failQuery = true;
}

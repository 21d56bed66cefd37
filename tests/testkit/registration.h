#pragma once
// Registers class objects for the five component classes, so that the
// object's CoCreateInstance + OleRun + QueryInterface get recording fakes.
// Registration is per apartment: only the registering thread's apartment
// sees the classes.

#include "fake_components.h"

enum class Component : unsigned {
    ViewController = 1u << 0,
    RenderWindow = 1u << 1,
    Camera = 1u << 2,
    LayerManager = 1u << 3,
    LoaderService = 1u << 4,
};
using ComponentSet = unsigned;
constexpr ComponentSet kNoComponents = 0;
constexpr ComponentSet kAllComponents = 0x1f;
constexpr ComponentSet operator|(Component a, Component b)
{
    return static_cast<ComponentSet>(a) | static_cast<ComponentSet>(b);
}
constexpr ComponentSet operator|(ComponentSet a, Component b) { return a | static_cast<ComponentSet>(b); }

class FakeFactory;

class FakeComponents {
public:
    explicit FakeComponents(ComponentSet components = kAllComponents);
    explicit FakeComponents(Component component) : FakeComponents(static_cast<ComponentSet>(component)) {}
    ~FakeComponents();
    FakeComponents(const FakeComponents&) = delete;
    FakeComponents& operator=(const FakeComponents&) = delete;

    // Revokes what is registered, forgets injected faults, registers anew.
    void Register(ComponentSet components);
    void RevokeAll();
    bool IsRegistered(Component component) const;

    // Fakes created from now on answer IRunnableObject, whose Run fails with
    // E_FAIL, so OleRun fails.
    void FailRun(Component component);
    // Fakes created from now on answer IUnknown but not their interface.
    void FailQuery(Component component);

    // The most recently created live fake of each kind, or null.
    ComPtr<FakeViewController> ViewController() const { return LatestFake<FakeViewController>(); }
    ComPtr<FakeRenderWindow> RenderWindow() const { return LatestFake<FakeRenderWindow>(); }
    ComPtr<FakeCamera> Camera() const { return LatestFake<FakeCamera>(); }
    ComPtr<FakeLayerManager> LayerManager() const { return LatestFake<FakeLayerManager>(); }
    ComPtr<FakeLoaderService> LoaderService() const { return LatestFake<FakeLoaderService>(); }
    ComPtr<FakeRenderDevice> RenderDevice() const { return LatestFake<FakeRenderDevice>(); }

private:
    struct Registration {
        Component component;
        ComPtr<FakeFactory> factory;
        DWORD cookie;
    };
    FakeFactory* FactoryOf(Component component) const;
    std::vector<Registration> m_registrations;
};

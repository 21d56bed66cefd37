#pragma once
// Fixture of the tests of OVSceneGraph.dll: a single-threaded apartment, the
// fake components registered in it, the DLL's class object, and the leak
// check: every fake made during the test must be gone at its end.

#include <gtest/gtest.h>
#include <functional>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "fake_components.h"
#include "fake_group.h"
#include "fake_layer.h"
#include "hresult.h"
#include "journal.h"
#include "other_thread.h"
#include "win_event.h"
#include "registration.h"

class SceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // DllCanUnloadNow of the loaded DLL.
    static HRESULT CanUnloadNow();
    // The class object of CLSID_SceneGraph.
    static ComPtr<IClassFactory> ClassFactory();
    // A new object; the test fails (and stops) when it cannot be made.
    ComPtr<ISceneGraph> Create();

    template <class T>
    static ComPtr<T> Query(IUnknown* object)
    {
        ComPtr<T> result;
        if (object)
            object->QueryInterface(__uuidof(T), reinterpret_cast<void**>(result.Put()));
        return result;
    }

    // Polls condition every millisecond, dispatching this thread's messages
    // in between, until it holds or timeoutMs passed. Tells whether it held.
    // The bound guards against a hang; a loaded machine never comes near it.
    static bool WaitUntil(std::function<bool()> condition, DWORD timeoutMs = kHangGuardMs);

    // Registers only these component classes from now on.
    void RegisterOnly(ComponentSet classes) { components.Register(classes); }

    // Registered with all five classes by SetUp.
    FakeComponents components{kNoComponents};

private:
    unsigned long m_firstSerial = 0;
    bool m_comInitialized = false;
};

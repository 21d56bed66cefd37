/*
 * Runs each test inside its own single-threaded apartment and fails it when fakes outlive it.
 * SetUp enters COM, resets the fake sequence and journal, notes the next fake serial and only then
 * registers the components; TearDown undoes this in reverse, counting fakes between the revoking
 * and leaving COM. Create goes through ClassFactory, which finds the DLL's entry point by name in
 * a module loaded once. A missing DLL, entry point or object ends the test by an exception, so
 * callers get a usable pointer or do not return.
 */
#include "scene_graph_fixture.h"

#include <stdexcept>

namespace {

using GetClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(WINAPI*)();

// The DLL stays loaded for the whole run: the object's threads and class
// object must never outlive the code they run.
HMODULE Module()
{
    // Loaded on the first call only. A failed load is remembered too: the null stays for the whole
    // run and is not retried.
    static HMODULE module = LoadLibraryW(L"OVSceneGraph.dll");
    return module;
}

template <class Function>
Function Export(const char* name)
{
    // Null both for a DLL that did not load and for a name it does not export, so callers need one
    // check.
    HMODULE module = Module();
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Stops the current test: gtest reports the exception as a failure.
[[noreturn]] void Stop(const std::string& why)
{
    // Recorded before the throw, so the reason is kept even if a test catches the exception.
    ADD_FAILURE() << why;
    throw std::runtime_error(why);
}

}  // namespace

void SceneGraphTest::SetUp()
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, from a thread already in such an apartment, also passes and also needs its
    // CoUninitialize.
    ASSERT_HR_SUCCEEDED(hr) << "CoInitializeEx";
    m_comInitialized = true;
    ResetFakeSequence();
    TheJournal().Clear();
    // Taken before the components are registered, so fakes made from here on belong to this test.
    m_firstSerial = NextFakeSerial();
    components.Register(kAllComponents);
}

void SceneGraphTest::TearDown()
{
    components.RevokeAll();
    // Only fakes of this test count, so one leak fails one test.
    std::string leaked;
    for (const std::string& label : LiveFakeLabelsSince(m_firstSerial))
        leaked += " " + label;
    // An EXPECT, not an ASSERT: a leak must not return early and skip CoUninitialize.
    EXPECT_EQ(LiveFakeCountSince(m_firstSerial), 0) << "live fakes:" << leaked;
    // gtest calls TearDown even after a fatal failure in SetUp, so an apartment that was never
    // entered must not be left.
    if (m_comInitialized)
        CoUninitialize();
    m_comInitialized = false;
}

HRESULT SceneGraphTest::CanUnloadNow()
{
    auto canUnloadNow = Export<CanUnloadNowFunction>("DllCanUnloadNow");
    if (!canUnloadNow)
        Stop("OVSceneGraph.dll or its DllCanUnloadNow is missing");
    return canUnloadNow();
}

ComPtr<IClassFactory> SceneGraphTest::ClassFactory()
{
    auto getClassObject = Export<GetClassObjectFunction>("DllGetClassObject");
    if (!getClassObject)
        Stop("OVSceneGraph.dll or its DllGetClassObject is missing");
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_SceneGraph, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
    if (FAILED(hr) || !factory)
        Stop("DllGetClassObject failed: " + HResultText(hr));
    return factory;
}

ComPtr<ISceneGraph> SceneGraphTest::Create()
{
    ComPtr<ISceneGraph> object;
    // The temporary factory lives until the end of this statement, long enough for the call.
    HRESULT hr = ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put()));
    if (FAILED(hr) || !object)
        Stop("CreateInstance of the scene graph failed: " + HResultText(hr));
    return object;
}

bool SceneGraphTest::WaitUntil(std::function<bool()> condition, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Tested before the time limit, so even a timeoutMs of 0 dispatches messages and tests the
        // condition once.
        if (condition())
            return true;
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives
        // 0x20, 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
}

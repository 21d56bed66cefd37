// The class object and the module lock count, through the DLL's exports.

#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "scene_graph_fixture.h"

namespace {

using ModuleTest = SceneGraphTest;

// Checks which classes OVSceneGraph.dll hands out and when it lets itself be unloaded. The helper
// calls the DllGetClassObject export directly, so the tests see its raw HRESULT and out pointer; a
// missing export gives E_FAIL. Its LoadLibraryW reference is kept, so the entry stays valid. The
// lock count belongs to the whole module, so each reference and server lock taken in a test has to
// be given back before CanUnloadNow can answer S_OK.
[[nodiscard]] HRESULT GetClassObjectOf(REFCLSID clsid, REFIID iid, void** out)
{
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto entry = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"OVSceneGraph.dll"), "DllGetClassObject")));
    return entry ? entry(clsid, iid, out) : E_FAIL;
}

TEST_F(ModuleTest, OnlyTheSceneGraphClassIsAvailable)
{
    // Starts non-null, so the null check below proves that the refused call wrote the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_HR(GetClassObjectOf(CLSID_Camera, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ModuleTest, OneClassObjectEvenWhenThreadsAskAtOnce)
{
    constexpr int kThreads = 8;
    // Both vectors have their full size before a thread starts, and each thread writes only its
    // own index, so no lock is needed.
    std::vector<IUnknown*> answers(kThreads, nullptr);
    std::vector<HRESULT> results(kThreads, E_PENDING);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            results[i] = GetClassObjectOf(CLSID_SceneGraph, IID_IUnknown, reinterpret_cast<void**>(&answers[i]));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (HRESULT result : results)
        EXPECT_HR(result, S_OK);
    for (IUnknown* answer : answers) {
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer, answers[0]);
    }
    // Each call handed out its own reference to the one object: eight answers take eight releases
    // before the module is free.
    for (IUnknown* answer : answers)
        answer->Release();
    EXPECT_HR(CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, CanUnloadNowFollowsObjectsServerLocksAndClassObjectHolders)
{
    EXPECT_HR(CanUnloadNow(), S_OK) << "nothing alive";

    ComPtr<IClassFactory> factory = ClassFactory();
    EXPECT_HR(CanUnloadNow(), S_FALSE) << "a client holds the class object";

    ComPtr<ISceneGraph> object;
    ASSERT_HR(factory->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put())), S_OK);
    EXPECT_HR(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_HR(CanUnloadNow(), S_FALSE) << "an object and a server lock";

    object.Reset();
    EXPECT_HR(CanUnloadNow(), S_FALSE) << "a server lock";

    // The lock outlived the pointer that took it and is undone through a newly fetched one.
    factory = ClassFactory();
    EXPECT_HR(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_HR(CanUnloadNow(), S_OK) << "everything released";
}

}  // namespace

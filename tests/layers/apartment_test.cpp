// Layers across real apartments, with the Orvex type library's marshaler:
// a proxy is refused when it is handed in, and a call from a multithreaded
// apartment that the object's single-threaded apartment runs while it waits
// on an outgoing call in the middle of a sort is kept.

#include "error_object.h"
#include "layer_test_support.h"
#include <atomic>
#include <thread>
#include "com/com_error.h"
#include "server_registration.h"

namespace {

// Dispatches this thread's messages (the calls COM brings into its
// apartment) until handle is signalled; false when timeoutMs passed first.
// Messages already in the queue count too: a plain MsgWaitForMultipleObjects
// wakes only for input that arrived since the queue was last looked at, and
// would sleep on a call that came in meanwhile.
bool PumpUntilSignalled(HANDLE handle, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &handle, timeoutMs - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0)
            return true;
    }
}

// A layer that aggregates the free-threaded marshaler.
class FreeThreadedLayer : public FakeLayer {
public:
    explicit FreeThreadedLayer(std::string label) : FakeLayer(std::move(label))
    {
        CoCreateFreeThreadedMarshaler(static_cast<ILayer*>(this), m_marshaler.Put());
    }
    ~FreeThreadedLayer() override { m_marshaler.Reset(); }

private:
    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override
    {
        if (iid == IID_IMarshal && m_marshaler)
            return m_marshaler->QueryInterface(iid, out);
        return FakeLayer::QueryHook(iid, out);
    }

    ComPtr<IUnknown> m_marshaler;
};

// A single-threaded apartment on a thread of its own that owns a layer and a
// group, hands them out marshalled, and serves calls until it is told to end.
class OwnerApartment {
public:
    // While the layer's GetOrder runs it sets inside and waits for done.
    OwnerApartment(Event& inside, Event& done) : m_thread([this, &inside, &done] { Run(inside, done); })
    {
        m_ready.Wait();
    }
    ~OwnerApartment()
    {
        m_end.Set();
        m_thread.join();
    }
    ComPtr<ILayer> Layer() { return Unmarshal<ILayer>(m_layerStream); }
    ComPtr<ISceneGroup> Group() { return Unmarshal<ISceneGroup>(m_groupStream); }

private:
    template <class T>
    static ComPtr<T> Unmarshal(IStream*& stream)
    {
        ComPtr<T> result;
        if (stream)
            CoGetInterfaceAndReleaseStream(stream, __uuidof(T), reinterpret_cast<void**>(result.Put()));
        stream = nullptr;
        return result;
    }

    void Run(Event& inside, Event& done)
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            auto layer = MakeFake<FakeLayer>("Remote");
            layer->SetOrder(7);
            layer->SetCallHook("GetOrder", [&inside, &done] {
                inside.Set();
                done.Wait();
            });
            auto group = MakeFake<FakeGroup>("RemoteGroup");
            CoMarshalInterThreadInterfaceInStream(IID_ILayer, static_cast<ILayer*>(layer.Get()), &m_layerStream);
            CoMarshalInterThreadInterfaceInStream(IID_ISceneGroup, static_cast<ISceneGroup*>(group.Get()),
                                                  &m_groupStream);
            m_ready.Set();
            // Serves calls until told to end; the bound guards a failed test.
            PumpUntilSignalled(m_end.Handle(), 2 * kHangGuardMs);
            layer->SetCallHook("GetOrder", {});
        }
        CoUninitialize();
    }

    Event m_ready;
    Event m_end;
    IStream* m_layerStream = nullptr;
    IStream* m_groupStream = nullptr;
    std::thread m_thread;
};

// Work on a thread of its own, waited for while this thread's apartment
// serves calls: a call the work makes into this apartment is answered
// whenever it arrives.
class ClientThread {
public:
    explicit ClientThread(std::function<void()> work) : m_work(std::move(work))
    {
        m_handle = CreateThread(nullptr, 0, &ClientThread::Run, this, 0, nullptr);
    }
    ~ClientThread()
    {
        if (m_handle) {
            EndsWhilePumping();
            CloseHandle(m_handle);
        }
    }
    bool EndsWhilePumping() { return PumpUntilSignalled(m_handle, kHangGuardMs); }

private:
    static DWORD WINAPI Run(void* self)
    {
        static_cast<ClientThread*>(self)->m_work();
        return 0;
    }
    std::function<void()> m_work;
    HANDLE m_handle = nullptr;
};

class ApartmentTest : public LayerTest {};

TEST_F(ApartmentTest, AProxyIsRefusedWhereALayerOrGroupIsHandedIn)
{
    // The interfaces travel through the type library's marshaler.
    RegisteredTypeLibrary library;
    ASSERT_HR(library.Result(), S_OK);
    Event inside, done;
    OwnerApartment owner(inside, done);
    ComPtr<ILayer> proxy = owner.Layer();
    ComPtr<ISceneGroup> proxyGroup = owner.Group();
    ASSERT_TRUE(proxy && proxyGroup);

    Layers layers = Fill({1, 3});
    struct Case {
        const char* operation;
        std::function<HRESULT()> call;
    } cases[] = {
        {"AddLayer", [&] { return group->AddLayer(proxy.Get()); }},
        {"InsertLayerAt", [&] { return group->InsertLayerAt(0, proxy.Get()); }},
        {"InsertLayerAfterKind1", [&] { return group->InsertLayerAfterKind1(proxy.Get()); }},
        {"InsertLayerAfterKind3", [&] { return group->InsertLayerAfterKind3(proxy.Get()); }},
        {"AddGroup", [&] { return group->AddGroup(Text(L"remote").Get(), proxyGroup.Get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        TheJournal().Clear();
        const HRESULT hr = c.call();
        EXPECT_HR(hr, RPC_E_WRONG_THREAD);
        // The error object says why, in terms of what was handed in.
        const std::wstring text = TakeErrorObject().description;
        const std::wstring what = std::string(c.operation) == "AddGroup" ? L"group" : L"layer";
        EXPECT_EQ(text, std::wstring(c.operation, c.operation + strlen(c.operation)) + L": the " + what +
                            L" arrived as a proxy from another apartment. The render thread calls every " + what +
                            L" from an apartment of its own, where that proxy cannot be used; hand in an object "
                            L"of threading model Both or Free, not a proxy.");
        EXPECT_EQ(Order(), "Layer#1 Layer#2");
        LONG groups = -1;
        group->GetGroupCount(&groups);
        EXPECT_EQ(groups, 0);
        EXPECT_EQ(Calls(), "") << "neither the remote objects nor the layer manager are called";
    }

    // A layer of this apartment or a free-threaded one is taken as before.
    auto local = MakeFake<FreeThreadedLayer>("Free");
    EXPECT_HR(group->AddLayer(local.Get()), S_OK);
    EXPECT_EQ(Order(), "Layer#1 Layer#2 Free");
}

// The object's thread waits in the middle of a sort on a call to a layer of
// another apartment; a client in the multithreaded apartment adds a layer
// meanwhile, and COM runs that call on the object's thread while it waits.
TEST_F(ApartmentTest, ALayerAddedFromAnotherApartmentDuringASortStaysListed)
{
    RegisteredTypeLibrary library;
    ASSERT_HR(library.Result(), S_OK);
    Event inside, done;
    OwnerApartment owner(inside, done);
    ComPtr<ILayer> remote = owner.Layer();
    ASSERT_TRUE(remote);

    // The relay is a layer of this apartment whose GetOrder asks the remote
    // layer: the outgoing call during which this thread pumps.
    auto other = MakeFake<FakeLayer>("Other");
    auto relay = MakeFake<HookedLayer>("Relay");
    other->SetKind(1);
    other->SetOrder(1);
    relay->SetKind(1);
    relay->SetOrder(2);
    ILayer* const remoteLayer = remote.Get();
    relay->SetCallHook("GetOrder", [remoteLayer] {
        LONG order = 0;
        remoteLayer->GetOrder(&order);
    });
    ASSERT_HR(group->AddLayer(relay.Get()), S_OK);
    ASSERT_HR(group->AddLayer(other.Get()), S_OK);

    // The client holds the object and a layer of this apartment as proxies;
    // the layer comes back to this apartment as itself.
    auto added = MakeFake<FakeLayer>("Added");
    added->SetKind(1);
    const DWORD objectThread = GetCurrentThreadId();
    std::atomic<DWORD> addedOn{0};
    added->SetCallHook("GetKind", [&addedOn] { addedOn = GetCurrentThreadId(); });
    IStream* groupStream = nullptr;
    IStream* layerStream = nullptr;
    ASSERT_HR(CoMarshalInterThreadInterfaceInStream(IID_ISceneGroup, group.Get(), &groupStream), S_OK);
    ASSERT_HR(CoMarshalInterThreadInterfaceInStream(IID_ILayer, static_cast<ILayer*>(added.Get()), &layerStream), S_OK);
    std::atomic<HRESULT> addResult{E_FAIL};
    std::atomic<bool> sawInside{false};
    TheJournal().Clear();
    ClientThread client([groupStream, layerStream, &inside, &done, &addResult, &sawInside] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            ComPtr<ISceneGroup> target;
            ComPtr<ILayer> layer;
            CoGetInterfaceAndReleaseStream(groupStream, IID_ISceneGroup, reinterpret_cast<void**>(target.Put()));
            CoGetInterfaceAndReleaseStream(layerStream, IID_ILayer, reinterpret_cast<void**>(layer.Put()));
            sawInside = inside.Wait();
            if (target && layer && sawInside)
                addResult = target->AddLayer(layer.Get());
            done.Set();
        }
        CoUninitialize();
    });

    const HRESULT sorted = group->SortLayers();
    EXPECT_TRUE(client.EndsWhilePumping());
    relay->SetCallHook("GetOrder", {});
    remote.Reset();

    EXPECT_HR(sorted, S_OK);
    ASSERT_TRUE(sawInside) << "the remote GetOrder was not reached";
    EXPECT_HR(addResult.load(), S_OK);
    EXPECT_EQ(addedOn.load(), objectThread) << "the client's call ran on the object's thread";
    const std::string calls = Calls();
    const size_t asked = calls.find("Relay.GetOrder");
    const size_t addedWhile = calls.find("Added.GetKind");
    const size_t registeredAgain = calls.find("LayerManager.UnregisterLayer");
    EXPECT_TRUE(asked < addedWhile && addedWhile < registeredAgain) << calls;

    EXPECT_EQ(Order(), "Other Relay Added") << "sorted, and the added layer kept at the end";
    // Registered by AddLayer, then again by the sort, last, in the new order.
    EXPECT_EQ(TheJournal().Count("LayerManager.RegisterLayer(Added)"), 2u);
    EXPECT_EQ(TheJournal().Count("LayerManager.UnregisterLayer(Added)"), 1u);
    const std::string told = Calls("LayerManager.");
    EXPECT_EQ(told.substr(told.rfind(' ') + 1), "LayerManager.RegisterLayer(Added)");
    EXPECT_EQ(added->References(), 2) << "the test's and the list's";
    EXPECT_EQ(relay->References(), 2);
    EXPECT_EQ(other->References(), 2);
}

}  // namespace

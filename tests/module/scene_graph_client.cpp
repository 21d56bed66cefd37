// A second process that creates the scene graph object the way any client
// does: by ProgID through the registry, once on a single-threaded and once on
// a multithreaded apartment's thread. Threading model "Both" means both get
// the object itself, not a proxy. Prints what it found; exit code 0 when
// everything held.

#include <windows.h>
#include <cstdio>
#include <thread>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_ptr.h"

namespace {

// The pointer's method table lies inside OVSceneGraph.dll: the object lives in
// this apartment. A proxy's table lies in the COM runtime.
bool IsDirectPointer(IUnknown* object)
{
    HMODULE module = GetModuleHandleW(L"OVSceneGraph.dll");
    MEMORY_BASIC_INFORMATION memory{};
    void* table = *reinterpret_cast<void**>(object);
    return module && VirtualQuery(table, &memory, sizeof memory) && memory.AllocationBase == module;
}

bool CreateOn(DWORD apartment, const char* name)
{
    bool ok = false;
    if (FAILED(CoInitializeEx(nullptr, apartment))) {
        printf("%s: CoInitializeEx failed\n", name);
        return false;
    }
    {
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(L"OVSceneGraph.SceneGraph", &clsid);
        ComPtr<ISceneGraph> graph;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                                  reinterpret_cast<void**>(graph.Put()));
        if (FAILED(hr)) {
            printf("%s: creation by ProgID failed: 0x%08lX\n", name, static_cast<unsigned long>(hr));
        } else {
            Bstr tag;
            graph->SetTag(Bstr::CopyOf(L"client").Get());
            graph->GetTag(tag.Put());
            const bool direct = IsDirectPointer(graph.Get());
            const bool sameClass = clsid == CLSID_SceneGraph;
            const bool tagKept = tag.Get() && wcscmp(tag.Get(), L"client") == 0;
            const bool shutDown = graph->Shutdown() == S_OK;
            printf("%s: class %s, %s pointer, tag %s, shutdown %s\n", name, sameClass ? "right" : "WRONG",
                   direct ? "direct" : "PROXY", tagKept ? "kept" : "LOST", shutDown ? "ok" : "FAILED");
            ok = direct && sameClass && tagKept && shutDown;
        }
    }
    CoUninitialize();
    return ok;
}

}  // namespace

int main()
{
    bool sta = false, mta = false;
    std::thread([&] { sta = CreateOn(COINIT_APARTMENTTHREADED, "STA"); }).join();
    std::thread([&] { mta = CreateOn(COINIT_MULTITHREADED, "MTA"); }).join();
    fflush(stdout);
    return sta && mta ? 0 : 1;
}

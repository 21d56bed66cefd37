// The loader service: background threads that make the tiles the view
// wants, as if they downloaded them, and raise the download library's
// completion flag after each.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include "TesselDownload.h"
#include "OVSceneGraph.h"
#include "classes.h"
#include "com/critical_section.h"
#include "object.h"
#include "terrain.h"
#include "tile_board.h"

namespace {

class DemoLoaderService : public DemoObject<DemoLoaderService, ILoaderService> {
public:
    ~DemoLoaderService() override { Stop(); }

    STDMETHODIMP Start() override
    {
        Lock lock(m_lock);
        if (!m_threads.empty())
            return S_FALSE;
        m_stopping = false;
        // Making a tile costs about as much as downloading one would take:
        // a few threads, leaving the drawing and render threads their cores.
        const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 3u);
        try {
            for (unsigned i = 0; i < count; ++i)
                m_threads.emplace_back([this] { Run(); });
        } catch (...) {
            StopLocked();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHODIMP Stop() override
    {
        Lock lock(m_lock);
        if (m_threads.empty())
            return S_FALSE;
        StopLocked();
        return S_OK;
    }

private:
    void StopLocked()
    {
        m_stopping = true;
        for (std::thread& thread : m_threads) {
            TileBoard::Instance().WakeWaiters();
            thread.join();
        }
        m_threads.clear();
    }

    void Run()
    {
        TileBoard& board = TileBoard::Instance();
        while (!m_stopping) {
            TileKey key{};
            if (!board.TakeNext(&key)) {
                board.WaitForWork(50);
                continue;
            }
            try {
                board.Deliver(key, std::make_shared<const std::vector<uint32_t>>(RenderTile(key, kTileSize)));
            } catch (const std::bad_alloc&) {
                // Given up like a failed download; the view asks for it again.
                board.Abandon(key);
                continue;
            }
            CTSDownloadRequest::m_bTileDownloadComplete = true;
        }
    }

    CriticalSection m_lock;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stopping{false};
};

}  // namespace

HRESULT CreateLoaderService(REFIID iid, void** out) { return DemoLoaderService::CreateInstance(iid, out); }

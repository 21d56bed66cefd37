#pragma once
// The tiles of the made-up planet, shared by the components of one process:
// the layer manager says which tiles the view wants, the loader service's
// thread makes them one at a time, and the globe layer draws those that are
// there. All members may be called from any thread.

#include <windows.h>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include "com/critical_section.h"
#include "geo.h"

constexpr int kTileSize = 128;
using TilePixels = std::shared_ptr<const std::vector<uint32_t>>;

class TileBoard {
public:
    static TileBoard& Instance();

    // The tiles the view wants now, most wanted first; pending tiles that are
    // no longer wanted are dropped.
    void Want(const std::vector<TileKey>& tiles);
    // The next wanted tile that is neither made nor being made.
    bool TakeNext(TileKey* key);
    void Deliver(const TileKey& key, TilePixels pixels);
    // A taken tile that could not be made; it may be wanted again.
    void Abandon(const TileKey& key);
    TilePixels Find(const TileKey& key);
    bool IsLoaded(const TileKey& key);

    size_t PendingCount();
    // Goes up by one with every delivered tile.
    uint64_t DeliveredCount();
    // Wakes a thread waiting in WaitForWork (or lets it time out).
    bool WaitForWork(DWORD milliseconds);
    void WakeWaiters();

    // Forgets every tile; for tests.
    void Clear();

private:
    TileBoard();
    ~TileBoard();
    void EvictOldest();

    struct Stored {
        TilePixels pixels;
        uint64_t lastUsed;
    };
    CriticalSection m_lock;
    HANDLE m_workEvent;
    std::vector<TileKey> m_pending;
    std::vector<TileKey> m_inFlight;
    std::map<TileKey, Stored> m_tiles;
    uint64_t m_clock = 0;
    uint64_t m_delivered = 0;
};

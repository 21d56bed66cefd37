/*
 * Moves a planet's tiles from wanted to in flight to stored, under one lock. Want rebuilds the
 * pending list, TakeNext moves its front tile to the in-flight list, and Deliver stores the pixels
 * while Abandon only ends the flight. A logical clock stamps stored tiles, so that the least
 * recently used goes first once the store is over its limit. WakeWaiters and EvictOldest take no
 * lock themselves, so locked methods can call them.
 */
#include "tile_board.h"

#include <algorithm>

namespace {
constexpr size_t kMaxStoredTiles = 640;
}

TileBoard& TileBoard::Instance()
{
    static TileBoard board;
    return board;
}

// An auto-reset event: a signal lets one waiter through and, with nobody waiting, stays set until
// the next wait. Signals do not add up, which is why TakeNext passes the wake-up on.
TileBoard::TileBoard() : m_workEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
TileBoard::~TileBoard()
{
    if (m_workEvent)
        CloseHandle(m_workEvent);
}

void TileBoard::Want(const std::vector<TileKey>& tiles)
{
    bool any = false;
    {
        Lock lock(m_lock);
        ++m_clock;
        m_pending.clear();
        for (const TileKey& key : tiles) {
            auto stored = m_tiles.find(key);
            if (stored != m_tiles.end()) {
                stored->second.lastUsed = m_clock;
                continue;
            }
            if (std::find(m_inFlight.begin(), m_inFlight.end(), key) != m_inFlight.end())
                continue;
            if (std::find(m_pending.begin(), m_pending.end(), key) == m_pending.end())
                m_pending.push_back(key);
        }
        any = !m_pending.empty();
    }
    if (any)
        WakeWaiters();
}

bool TileBoard::TakeNext(TileKey* key)
{
    Lock lock(m_lock);
    if (m_pending.empty())
        return false;
    *key = m_pending.front();
    m_pending.erase(m_pending.begin());
    m_inFlight.push_back(*key);
    // One wake-up per taken tile, so that every idle maker joins in.
    if (!m_pending.empty())
        WakeWaiters();
    return true;
}

void TileBoard::Deliver(const TileKey& key, TilePixels pixels)
{
    Lock lock(m_lock);
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), key), m_inFlight.end());
    // The fresh stamp is the highest in the map, so the eviction below picks older tiles and not
    // this one.
    m_tiles[key] = {std::move(pixels), ++m_clock};
    ++m_delivered;
    while (m_tiles.size() > kMaxStoredTiles)
        EvictOldest();
}

void TileBoard::Abandon(const TileKey& key)
{
    Lock lock(m_lock);
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), key), m_inFlight.end());
}

void TileBoard::EvictOldest()
{
    auto oldest = std::min_element(m_tiles.begin(), m_tiles.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
    if (oldest != m_tiles.end())
        m_tiles.erase(oldest);
}

TilePixels TileBoard::Find(const TileKey& key)
{
    Lock lock(m_lock);
    auto stored = m_tiles.find(key);
    if (stored == m_tiles.end())
        return nullptr;
    stored->second.lastUsed = ++m_clock;
    // The shared pointer keeps the pixels alive for the caller even if the tile is evicted later.
    return stored->second.pixels;
}

bool TileBoard::IsLoaded(const TileKey& key)
{
    Lock lock(m_lock);
    return m_tiles.count(key) != 0;
}

size_t TileBoard::PendingCount()
{
    Lock lock(m_lock);
    // Taken tiles count until Deliver or Abandon, so 0 means that none is waiting or being made.
    return m_pending.size() + m_inFlight.size();
}

uint64_t TileBoard::DeliveredCount()
{
    Lock lock(m_lock);
    return m_delivered;
}

bool TileBoard::WaitForWork(DWORD milliseconds)
{
    return m_workEvent && WaitForSingleObject(m_workEvent, milliseconds) == WAIT_OBJECT_0;
}

void TileBoard::WakeWaiters()
{
    if (m_workEvent)
        SetEvent(m_workEvent);
}

// The layer manager: knows which layers are registered, turns each view into
// the tiles it wants, and says the scene changed while tiles are pending or
// arriving. It holds no reference on the layers it is told about.

#include <algorithm>
#include <atomic>
#include <vector>
#include "classes.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "com/uuidof.h"
#include "geo.h"
#include "object.h"
#include "tile_board.h"

namespace {

// Tiles asked for per level; the coarser levels are fallbacks while the
// finest are made, and the whole planet at the first level is always wanted.
constexpr size_t kTilesPerLevel = 36;
constexpr int kFallbackLevels = 2;

ComPtr<IUnknown> IdentityOf(IUnknown* object)
{
    ComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put()));
    return identity;
}

class DemoLayerManager : public DemoObject<DemoLayerManager, ILayerManager> {
public:
    // The demo layers need nothing from the manager after their own update.
    STDMETHODIMP UpdateLayer(ILayer*, ICamera*) override { return S_OK; }
    STDMETHODIMP RegisterLayer(ILayer* layer) override
    {
        ComPtr<IUnknown> identity = IdentityOf(layer);
        if (!identity)
            return E_POINTER;
        return RunMethod([&] {
            Lock lock(m_lock);
            m_registered.push_back(identity.Get());
            m_changed = true;
            return S_OK;
        });
    }
    STDMETHODIMP UnregisterLayer(ILayer* layer) override
    {
        ComPtr<IUnknown> identity = IdentityOf(layer);
        Lock lock(m_lock);
        auto found = std::find(m_registered.begin(), m_registered.end(), identity.Get());
        if (found == m_registered.end())
            return S_FALSE;
        m_registered.erase(found);
        m_changed = true;
        return S_OK;
    }
    STDMETHODIMP HasChanges(VARIANT_BOOL* changed) override
    {
        if (!changed)
            return E_POINTER;
        TileBoard& board = TileBoard::Instance();
        const uint64_t delivered = board.DeliveredCount();
        const bool pending = !m_paused && board.PendingCount() > 0;
        Lock lock(m_lock);
        const bool any = m_changed || pending || delivered != m_lastDelivered;
        m_changed = false;
        m_lastDelivered = delivered;
        *changed = any ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP PrepareFrame() override { return S_OK; }
    // Query 1 asks whether tile (level b, column c, row d) is loaded.
    STDMETHODIMP TestLayer(long a, long b, long c, long d, VARIANT_BOOL* result) override
    {
        if (!result)
            return E_POINTER;
        *result = VARIANT_FALSE;
        if (a == 1 && TileBoard::Instance().IsLoaded({static_cast<int>(b), static_cast<int>(c), static_cast<int>(d)}))
            *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP RefreshLayer(ILayer*) override
    {
        Lock lock(m_lock);
        m_changed = true;
        return S_OK;
    }
    // A hit gives the longitude and latitude in degrees of the globe under
    // the point, in the view the camera of the last view update shows now.
    STDMETHODIMP PickLayer(ILayer*, long x, long y, double* a, double* b, VARIANT_BOOL* hit,
                           VARIANT_BOOL* settled) override
    {
        if (!a || !b || !hit || !settled)
            return E_POINTER;
        ComPtr<IDemoCamera> camera;
        {
            Lock lock(m_lock);
            camera = m_camera;
        }
        DemoView view{0.0, 0.0, kPi, 0.0, 0.0};
        long width = 800, height = 600;
        if (camera)
            ViewOf(camera.Get(), &view, &width, &height);
        const ViewSetup setup = ComputeViewSetup(view, width, height);
        double longitude = 0.0, latitude = 0.0;
        const bool found = PickSurface(setup, x, y, &longitude, &latitude);
        if (found) {
            *a = longitude * 180.0 / kPi;
            *b = latitude * 180.0 / kPi;
        }
        *hit = found ? VARIANT_TRUE : VARIANT_FALSE;
        *settled = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP ResubmitLayer(ILayer*) override
    {
        Lock lock(m_lock);
        m_changed = true;
        return S_OK;
    }
    STDMETHODIMP Resume() override
    {
        m_paused = false;
        return S_OK;
    }
    STDMETHODIMP Pause() override
    {
        m_paused = true;
        return S_OK;
    }
    // The option is a detail bias: tile levels finer (positive) or coarser
    // (negative) than the view asks for, within ±3.
    STDMETHODIMP SetOption(long value) override
    {
        m_detailBias = std::clamp(value, -3L, 3L);
        return S_OK;
    }
    STDMETHODIMP UpdateView(ICamera* camera) override
    {
        ComPtr<IDemoCamera> demoCamera;
        if (!camera || FAILED(camera->QueryInterface(IID_IDemoCamera, reinterpret_cast<void**>(demoCamera.Put()))))
            return S_FALSE;
        DemoView view{};
        demoCamera->GetView(&view);
        {
            Lock lock(m_lock);
            m_camera = demoCamera;
        }
        if (m_paused)
            return S_OK;
        return RunMethod([&] {
            const int finest =
                std::clamp(TileLevelForRange(view.range) + static_cast<int>(m_detailBias.load()), 1, kMaxTileLevel);
            std::vector<TileKey> wanted = WholePlanetTiles();
            for (int level = std::max(kFirstTileLevel + 1, finest - kFallbackLevels); level <= finest; ++level) {
                const std::vector<TileKey> tiles = TilesAround(view, level, kTilesPerLevel);
                wanted.insert(wanted.end(), tiles.begin(), tiles.end());
            }
            TileBoard::Instance().Want(wanted);
            return S_OK;
        });
    }
    STDMETHODIMP MoveLayerLater(ILayer*) override { return S_OK; }
    STDMETHODIMP MoveLayerEarlier(ILayer*) override { return S_OK; }
    STDMETHODIMP ProcessPending() override { return S_OK; }

private:
    // The camera's view and the size of its frame (800 x 600 before there is a device).
    static void ViewOf(IDemoCamera* camera, DemoView* view, long* width, long* height)
    {
        camera->GetView(view);
        ComPtr<IDirect3DDevice9> device;
        if (camera->GetDevice(device.Put()) != S_OK)
            return;
        D3DVIEWPORT9 viewport{};
        if (SUCCEEDED(device->GetViewport(&viewport)) && viewport.Width > 0 && viewport.Height > 0) {
            *width = static_cast<long>(viewport.Width);
            *height = static_cast<long>(viewport.Height);
        }
    }

    CriticalSection m_lock;
    std::vector<IUnknown*> m_registered;  // identities only, never called
    bool m_changed = false;
    uint64_t m_lastDelivered = 0;
    ComPtr<IDemoCamera> m_camera;
    std::atomic<bool> m_paused{false};
    std::atomic<long> m_detailBias{0};
};

}  // namespace

HRESULT CreateLayerManager(REFIID iid, void** out) { return DemoLayerManager::CreateInstance(iid, out); }

#include "snapshot/snapshot_direct3d.h"

#include <utility>

namespace {

constexpr UINT kDirect3DSdkVersion = 32;

}  // namespace

ComPtr<IDirect3D9> SnapshotDirect3D::Calls::Object(bool* madeNow) noexcept
{
    *madeNow = false;
    {
        Lock kept(m_owner.m_csKept);
        if (m_owner.m_pDirect3D)
            return m_owner.m_pDirect3D;
    }
    *madeNow = true;
    return m_owner.MakeAndKeep();
}

ComPtr<IDirect3D9> SnapshotDirect3D::Calls::Renew(IDirect3D9* stale) noexcept
{
    ComPtr<IDirect3D9> dropped;
    {
        Lock kept(m_owner.m_csKept);
        if (m_owner.m_pDirect3D.Get() == stale)
            dropped = std::move(m_owner.m_pDirect3D);
    }
    // Released outside the lock: the caller still holds a reference, but a
    // final release is no business of m_csKept.
    dropped.Reset();
    return m_owner.MakeAndKeep();
}

ComPtr<IDirect3D9> SnapshotDirect3D::MakeAndKeep() noexcept
{
    // Made outside m_csKept, so that a Close meanwhile does not wait for it.
    ComPtr<IDirect3D9> made = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(kDirect3DSdkVersion));
    if (!made)
        return made;
    Lock kept(m_csKept);
    if (!m_bClosed)
        m_pDirect3D = made;
    return made;
}

void SnapshotDirect3D::Close() noexcept
{
    ComPtr<IDirect3D9> dropped;
    {
        Lock kept(m_csKept);
        m_bClosed = true;
        dropped = std::move(m_pDirect3D);
    }
}

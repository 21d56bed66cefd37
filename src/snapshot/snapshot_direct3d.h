#pragma once
// The Direct3D object an object's snapshots make their private devices on.
// Making one costs a quarter of a second under Wine and holds a process-wide
// lock meanwhile, which stalls every other thread's Direct3D calls (the
// host's frames among them); so the object's first snapshot makes it and the
// object keeps it until Shutdown or the final release. All else a snapshot
// uses (window, device, quad, textures) is still made by the call, on the
// caller's thread, and gone when it returns.
//
//   field          written by                          guarded by
//   m_pDirect3D    a snapshot that finds none kept,     m_csKept
//                  a renewal, Close
//   m_bClosed      Close                                m_csKept
//
// m_csCalls serializes the snapshots' calls on the kept object (making it,
// CreateDevice on it): Direct3D 9 documents no IDirect3D9 method as safe to
// call from two threads at once, and is not thread-safe unless a device asks
// for it. Its reference count is not serialized: every device made on the
// object holds and drops a reference on it from its own thread whatever we
// do. Lock order: m_csCalls, then m_csKept. Close takes m_csKept alone and
// only for the swap, so a Shutdown never waits for a snapshot's Direct3D
// calls; a snapshot holds a reference of its own on the object it uses, so
// Close never takes it from under one.

#include <windows.h>
#include <d3d9.h>
#include "com/com_ptr.h"
#include "com/critical_section.h"

class SnapshotDirect3D {
public:
    SnapshotDirect3D() noexcept = default;
    SnapshotDirect3D(const SnapshotDirect3D&) = delete;
    SnapshotDirect3D& operator=(const SnapshotDirect3D&) = delete;

    // One snapshot's calls on the kept object, serialized with every other
    // snapshot's while the guard lives.
    class Calls {
    public:
        explicit Calls(SnapshotDirect3D& owner) noexcept : m_owner(owner), m_calls(owner.m_csCalls) {}
        Calls(const Calls&) = delete;
        Calls& operator=(const Calls&) = delete;

        // The kept object, with a reference for the caller. When none is
        // kept, one is made (madeNow set) and kept unless Close came first:
        // after it, each snapshot's object is its own and goes with its last
        // reference. Null when Direct3DCreate9 answers none.
        ComPtr<IDirect3D9> Object(bool* madeNow) noexcept;
        // stale is kept no longer; a new object is made and kept as Object
        // keeps one. Null when Direct3DCreate9 answers none.
        ComPtr<IDirect3D9> Renew(IDirect3D9* stale) noexcept;

    private:
        SnapshotDirect3D& m_owner;
        Lock m_calls;
    };

    // Drops the kept object, and keeps none from now on (Shutdown, the final
    // release). Snapshots running go on with the references they hold.
    void Close() noexcept;

private:
    // Direct3DCreate9, kept unless closed. Callers hold m_csCalls.
    ComPtr<IDirect3D9> MakeAndKeep() noexcept;

    CriticalSection m_csCalls;
    CriticalSection m_csKept;
    ComPtr<IDirect3D9> m_pDirect3D;
    bool m_bClosed = false;
};

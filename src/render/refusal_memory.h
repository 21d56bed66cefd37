#pragma once
// Which refusal of a method the trace told last. A host calls RenderScene
// as often as it likes and the render thread runs UpdateScene 12.5 times a
// second, so a state that refuses every call (paused, idle, a lost device,
// no render device yet) would bury every other line: a refusal is told when
// its reason differs from the last one told, and again once the method has
// done its work in between. Used only while the trace is on.

#include <atomic>

class RefusalMemory {
public:
    // Whether reason (the identity of a reason, not its text) is to be told
    // now; it is remembered as the last one told.
    bool IsNew(const void* reason) noexcept { return m_lastTold.exchange(reason, std::memory_order_relaxed) != reason; }
    // Whether reason was the last one told.
    bool WasLast(const void* reason) const noexcept { return m_lastTold.load(std::memory_order_relaxed) == reason; }
    // The method did its work: the next refusal is told whatever its reason.
    void Forget() noexcept
    {
        if (m_lastTold.load(std::memory_order_relaxed))
            m_lastTold.store(nullptr, std::memory_order_relaxed);
    }

private:
    std::atomic<const void*> m_lastTold{nullptr};
};

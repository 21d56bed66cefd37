#pragma once
// Runs a step when the scope ends, however it ends, unless released first:
//
//     ScopeExit restore{[&] { SetCursor(previous); }};
//
// For a one-off undo step that no resource type names; a resource freed by a
// function is a UniqueResource (com/unique_resource.h). The step must not throw.

#include <utility>

template <class Step>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Step step) noexcept : m_step(std::move(step)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit()
    {
        if (m_armed)
            m_step();
    }
    // The step will not run.
    void Release() noexcept { m_armed = false; }

private:
    Step m_step;
    bool m_armed = true;
};

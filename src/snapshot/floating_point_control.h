#pragma once

#include <float.h>

// The caller's floating-point control word, put back when the holder goes.
// Creating a Direct3D device without D3DCREATE_FPU_PRESERVE lowers the
// calling thread's precision to single; the caller's thread must not keep
// that after the call. x64 has no precision control (the runtime documents
// the precision mask as unsupported there): only rounding and exception
// masks are put back.
class FloatingPointControl {
public:
#if defined(__i386__)
    static constexpr unsigned kRestored = _MCW_PC | _MCW_RC | _MCW_EM;
#else
    static constexpr unsigned kRestored = _MCW_RC | _MCW_EM;
#endif
    FloatingPointControl() noexcept : m_saved(_control87(0, 0)) {}
    ~FloatingPointControl() { _control87(m_saved, kRestored); }
    FloatingPointControl(const FloatingPointControl&) = delete;
    FloatingPointControl& operator=(const FloatingPointControl&) = delete;

private:
    const unsigned m_saved;
};

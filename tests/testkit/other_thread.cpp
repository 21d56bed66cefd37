/*
 * Hands a heap copy of the work to a new thread and waits on its handle for a limited time.
 */
#include "other_thread.h"

#include <memory>

namespace {

DWORD WINAPI RunWork(void* parameter)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    (*work)();
    work.reset();
    return 0;
}

}  // namespace

bool FinishesOnAnotherThread(std::function<void()> work, DWORD timeoutMs)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    HANDLE thread = CreateThread(nullptr, 0, RunWork, owned.get(), 0, nullptr);
    if (!thread)
        return false;
    // RunWork deletes the work, so ownership ends here; without a thread, owned still frees it.
    owned.release();
    const bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// The apartment guard of com/apartment.h: what it answers on a thread in each
// state, and that it leaves the thread in the apartment it found.

#include <gtest/gtest.h>
#include <thread>
#include "com/apartment.h"
#include "hresult.h"

namespace {

enum class Before { None, SingleThreaded, MultiThreaded };

// Whether the calling thread is in an apartment of the model: asking for it
// again answers S_FALSE then (and the extra entry is left at once).
bool InApartment(DWORD model)
{
    const HRESULT hr = CoInitializeEx(nullptr, model);
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr == S_FALSE;
}

struct GuardCase {
    const char* name;
    Before before;
    DWORD model;
    HRESULT result;
};

TEST(ApartmentGuard, AnswersAndLeavesTheThreadAsItFoundIt)
{
    const GuardCase cases[] = {
        {"no apartment, single-threaded asked", Before::None, COINIT_APARTMENTTHREADED, S_OK},
        {"no apartment, multithreaded asked", Before::None, COINIT_MULTITHREADED, S_OK},
        {"single-threaded, same asked", Before::SingleThreaded, COINIT_APARTMENTTHREADED, S_FALSE},
        {"multithreaded, same asked", Before::MultiThreaded, COINIT_MULTITHREADED, S_FALSE},
        {"single-threaded, multithreaded asked", Before::SingleThreaded, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
        {"multithreaded, single-threaded asked", Before::MultiThreaded, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a thread of its own, which starts in no apartment.
        std::thread thread([&] {
            const DWORD beforeModel =
                c.before == Before::MultiThreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
            if (c.before != Before::None)
                ASSERT_HR(CoInitializeEx(nullptr, beforeModel), S_OK);
            {
                const Apartment apartment(c.model);
                EXPECT_HR(apartment.Result(), c.result);
                EXPECT_EQ(static_cast<bool>(apartment), SUCCEEDED(c.result));
                EXPECT_TRUE(InApartment(SUCCEEDED(c.result) ? c.model : beforeModel)) << "inside the guard";
            }
            if (c.before == Before::None) {
                EXPECT_FALSE(InApartment(COINIT_APARTMENTTHREADED) || InApartment(COINIT_MULTITHREADED))
                    << "the guard's apartment outlived it";
            } else {
                EXPECT_TRUE(InApartment(beforeModel)) << "the thread's own apartment ended with the guard";
                CoUninitialize();
            }
        });
        thread.join();
    }
}

TEST(ApartmentGuard, DefaultsToSingleThreaded)
{
    std::thread thread([] {
        const Apartment apartment;
        EXPECT_HR(apartment.Result(), S_OK);
        EXPECT_TRUE(InApartment(COINIT_APARTMENTTHREADED));
    });
    thread.join();
}

}  // namespace

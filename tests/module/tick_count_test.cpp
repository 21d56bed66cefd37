// The module's own GetTickCount64: the count extended past the 32-bit
// count's wraps as a table, then the import itself in a program that links
// it as the module does.

#include <gtest/gtest.h>
#include <windows.h>
#include "module/tick_count.h"

namespace {

TEST(TickCountTest, TheCountGoesOnAcrossEachWrapOfTheThirtyTwoBitCount)
{
    struct Case {
        const char* what;
        ULONGLONG last;
        DWORD now;
        ULONGLONG expected;
    };
    const Case cases[] = {
        {"first call", 0, 1000, 1000},
        {"first call late in the first wrap", 0, 0xFFFFFFF0u, 0xFFFFFFF0ull},
        {"same reading", 5000, 5000, 5000},
        {"forward", 5000, 5100, 5100},
        {"across the first wrap", 0xFFFFFF00ull, 0x10, 0x100000010ull},
        {"onto the wrap exactly", 0xFFFFFFFFull, 0, 0x100000000ull},
        {"within the second wrap", 0x100000010ull, 0x20, 0x100000020ull},
        {"across the second wrap", 0x1FFFFFFF0ull, 5, 0x200000005ull},
        {"a wrap after a long wait", 0x180000000ull, 0x7FFFFFFF, 0x27FFFFFFFull},
    };
    for (const Case& test : cases)
        EXPECT_EQ(TickCountAfter(test.last, test.now), test.expected) << test.what;
}

// This program's calls of GetTickCount64 go through the definition the
// module links; it answers what kernel32's function answers around it.
TEST(TickCountTest, TheImportAnswersAsKernel32Does)
{
    using TickCount64 = ULONGLONG(WINAPI*)();
    const auto system = reinterpret_cast<TickCount64>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    ASSERT_NE(system, nullptr);
    for (int call = 0; call < 2; ++call) {
        const ULONGLONG before = system();
        const ULONGLONG count = GetTickCount64();
        const ULONGLONG after = system();
        EXPECT_LE(before, count) << "call " << call;
        EXPECT_LE(count, after) << "call " << call;
    }
}

}  // namespace

// The owner of resources freed by a function (com/unique_resource.h): each
// value held is freed exactly once, values that hold nothing never, and a
// place handed to a call that fills it is emptied first.

#include <gtest/gtest.h>
#include <vector>
#include "com/unique_resource.h"

namespace {

// Free is a plain function with no state of its own, so what it was given is kept here; SetUp
// empties the list, or one test would see the frees of another.
std::vector<int> g_freed;

int Free(int value)
{
    g_freed.push_back(value);
    return 0;
}

// Zero counts as none as well as the negative values, so an owner built from -1 reads as 0.
constexpr bool IsNoValue(int value) { return value <= 0; }

using Owner = UniqueResource<int, &Free, &IsNoValue>;

class UniqueResourceTest : public ::testing::Test {
protected:
    void SetUp() override { g_freed.clear(); }
};

TEST_F(UniqueResourceTest, EachValueIsFreedOnceAndNoneNever)
{
    {
        // The inner block ends before the list is checked, so all three destructors have run by
        // then and only 7 may have reached Free.
        Owner held(7);
        Owner none(-1);
        Owner empty;
        EXPECT_TRUE(held);
        EXPECT_FALSE(none);
        EXPECT_EQ(none.Get(), 0) << "a value that holds nothing reads as none";
    }
    EXPECT_EQ(g_freed, std::vector<int>{7});
}

TEST_F(UniqueResourceTest, PutFreesWhatIsHeldBeforeTheCallFillsThePlace)
{
    Owner owner(3);
    *owner.Put() = 4;
    EXPECT_EQ(g_freed, std::vector<int>{3}) << "the value held before Put";
    *owner.Put() = -1;  // a call that answers none
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.Get(), 0);
    // The second Put freed 4 and the place was then filled with -1, so this Reset finds nothing to
    // free and the list stays at 3, 4.
    owner.Reset();
    EXPECT_EQ(g_freed, (std::vector<int>{3, 4}));
}

TEST_F(UniqueResourceTest, MovingHandsOverAndReleaseAndResetDoWhatTheySay)
{
    Owner first(1);
    Owner second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), 1);

    Owner third(2);
    third = std::move(second);  // frees 2, holds 1
    EXPECT_EQ(g_freed, std::vector<int>{2});
    EXPECT_EQ(third.Get(), 1);

    // Release gives 1 up without freeing it. Reset(5) then finds nothing held, and Reset(6) frees
    // 5, which leaves 2, 5 while 6 is still held.
    EXPECT_EQ(third.Release(), 1);
    EXPECT_FALSE(third);
    third.Reset(5);
    third.Reset(6);
    EXPECT_EQ(g_freed, (std::vector<int>{2, 5})) << "a released value is the caller's";
}

TEST(UniqueHandleTest, InvalidHandleValueHoldsNothingAndAHeldHandleIsClosed)
{
    const UniqueHandle invalid(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(invalid.Get(), nullptr);

    HANDLE raw = nullptr;
    {
        UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(event);
        // Kept as a bare number so that the handle can be asked about after its owner has gone.
        raw = event.Get();
        DWORD flags = 0;
        EXPECT_TRUE(GetHandleInformation(raw, &flags));
    }
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(raw, &flags)) << "the event's handle outlived its owner";
}

}  // namespace

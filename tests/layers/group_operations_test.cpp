// The nested group map through the DLL: keys, duplicates, look-up, removal
// and the references the map takes and drops.

#include "layer_test_support.h"

namespace {

using GroupsTest = LayerTest;

LONG GroupCount(ISceneGroup* group)
{
    LONG count = -1;
    EXPECT_HR(group->GetGroupCount(&count), S_OK);
    return count;
}

// The group stored under name, or null; fails the test on an unexpected result.
ComPtr<ISceneGroup> Lookup(ISceneGroup* group, BSTR name)
{
    ComPtr<ISceneGroup> found;
    HRESULT hr = group->GetGroup(name, found.Put());
    EXPECT_HR(hr, found ? S_OK : S_FALSE);
    return found;
}

// Names the collation calls equal are one key, whether the text is the same
// or differs only in what the collation ignores: the first group stays, and
// the second is refused with S_FALSE and not held.
TEST_F(GroupsTest, TheFirstOfTwoEqualNamesStaysAndTheSecondIsRefused)
{
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
    } cases[] = {
        {L"roads", L"roads"},    {L"", nullptr},  // a null name is the empty one
        {L"ab", L"a\u00ADb"},                     // soft hyphen
        {L"\u00E9", L"e\u0301"},                  // precomposed and combining accent
        {L"x", L"x\uFFFF"},                       // a noncharacter
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            const auto name = [](const wchar_t* text) { return text ? Text(text) : Bstr(); };
            const Bstr firstName = name(swapped ? c.second : c.first);
            const Bstr secondName = name(swapped ? c.first : c.second);
            SCOPED_TRACE(Narrow(firstName.Get()) + " then " + Narrow(secondName.Get()));
            auto first = MakeFake<FakeGroup>();
            auto second = MakeFake<FakeGroup>();
            EXPECT_HR(group->AddGroup(firstName.Get(), first.Get()), S_OK);
            EXPECT_HR(group->AddGroup(secondName.Get(), second.Get()), S_FALSE);

            EXPECT_EQ(GroupCount(group.Get()), 1);
            EXPECT_EQ(first->References(), 2) << "held by the map";
            EXPECT_EQ(second->References(), 1) << "the refused group is not held";
            for (const Bstr* either : {&firstName, &secondName})
                EXPECT_EQ(Lookup(group.Get(), either->Get()).Get(), static_cast<ISceneGroup*>(first.Get()));
            EXPECT_HR(group->RemoveAllGroups(), S_OK);
        }
    }
    EXPECT_EQ(Calls(), "") << "groups are stored without a call";
}

TEST_F(GroupsTest, KeysAreCopiedUpToTheFirstNulAndCompareCaseSensitively)
{
    auto lower = MakeFake<FakeGroup>();
    auto upper = MakeFake<FakeGroup>();
    auto unnamed = MakeFake<FakeGroup>();
    auto embedded = MakeFake<FakeGroup>();
    Bstr withNul = Bstr::Attach(SysAllocStringLen(L"rail\0way", 8));
    EXPECT_HR(group->AddGroup(Text(L"water").Get(), lower.Get()), S_OK);
    EXPECT_HR(group->AddGroup(Text(L"WATER").Get(), upper.Get()), S_OK);
    EXPECT_HR(group->AddGroup(nullptr, unnamed.Get()), S_OK);
    EXPECT_HR(group->AddGroup(withNul.Get(), embedded.Get()), S_OK);
    EXPECT_EQ(GroupCount(group.Get()), 4);

    struct Case {
        Bstr name;
        FakeGroup* expected;
    } cases[] = {
        {Text(L"water"), lower.Get()}, {Text(L"WATER"), upper.Get()},
        {Text(L"Water"), nullptr},     {Text(L""), unnamed.Get()},  // a null key is the empty name
        {Bstr(), unnamed.Get()},       {Text(L"rail"), embedded.Get()},
        {Text(L"railway"), nullptr},   {Text(L"wate"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name.Get()));
        EXPECT_EQ(Lookup(group.Get(), c.name.Get()).Get(), static_cast<ISceneGroup*>(c.expected));
    }

    ISceneGroup* out = reinterpret_cast<ISceneGroup*>(0x1);
    EXPECT_HR(group->GetGroup(Text(L"none").Get(), &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(GroupsTest, RemovingDropsTheMapsReference)
{
    auto roads = MakeFake<FakeGroup>();
    auto rivers = MakeFake<FakeGroup>();
    auto towns = MakeFake<FakeGroup>();
    group->AddGroup(Text(L"roads").Get(), roads.Get());
    group->AddGroup(Text(L"rivers").Get(), rivers.Get());
    group->AddGroup(Text(L"towns").Get(), towns.Get());

    EXPECT_HR(group->RemoveGroup(Text(L"lakes").Get()), S_OK) << "absent: nothing changes";
    EXPECT_HR(group->RemoveGroup(Text(L"Roads").Get()), S_OK);
    EXPECT_EQ(GroupCount(group.Get()), 3);

    EXPECT_HR(group->RemoveGroup(Text(L"roads").Get()), S_OK);
    EXPECT_EQ(GroupCount(group.Get()), 2);
    EXPECT_EQ(roads->References(), 1);
    EXPECT_FALSE(Lookup(group.Get(), Text(L"roads").Get()));

    EXPECT_HR(group->RemoveAllGroups(), S_OK);
    EXPECT_EQ(GroupCount(group.Get()), 0);
    EXPECT_EQ(rivers->References(), 1);
    EXPECT_EQ(towns->References(), 1);
    EXPECT_HR(group->RemoveAllGroups(), S_OK) << "on an empty map too";
}

TEST_F(GroupsTest, NullPointersAreRejected)
{
    EXPECT_HR(group->AddGroup(Text(L"empty").Get(), nullptr), S_FALSE);
    EXPECT_EQ(GroupCount(group.Get()), 0) << "a null group is not stored";
    EXPECT_FALSE(Lookup(group.Get(), Text(L"empty").Get()));

    EXPECT_HR(group->GetGroupCount(nullptr), E_POINTER);
    EXPECT_HR(group->GetGroup(Text(L"empty").Get(), nullptr), E_POINTER);
}

TEST_F(GroupsTest, GroupsHandedOutCarryAReference)
{
    auto nested = MakeFake<FakeGroup>();
    group->AddGroup(Text(L"n").Get(), nested.Get());
    {
        ComPtr<ISceneGroup> found = Lookup(group.Get(), Text(L"n").Get());
        EXPECT_EQ(nested->References(), 3);
    }
    EXPECT_EQ(nested->References(), 2);
    // What is left in the map goes with the object: the fixture's leak check.
}

}  // namespace

// The group map's order, as tables: names compare as VarBstrCmp does, with no
// flags, in the locale the map was made with, whatever the user's default
// locale is while the map lives.

#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "fake_group.h"
#include "layers/group_map.h"

namespace {

// Locales whose collations disagree on the same pair of names.
constexpr LCID kEnglish = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
constexpr LCID kGerman = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
constexpr LCID kSwedish = MAKELCID(MAKELANGID(LANG_SWEDISH, SUBLANG_SWEDISH), SORT_DEFAULT);
constexpr LCID kSpanishTraditional = MAKELCID(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), SORT_DEFAULT);
constexpr LCID kSpanishModern = MAKELCID(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), SORT_DEFAULT);

Bstr Text(const wchar_t* text) { return text ? Bstr::CopyOf(text) : Bstr(); }

std::string Hex(unsigned long value)
{
    char text[16];
    wsprintfA(text, "%#lx", value);
    return text;
}

TEST(GroupNameLess, ComparesInTheLocaleItHolds)
{
    enum Expected { Before, Equal, After };
    struct Case {
        LCID locale;
        const wchar_t* a;
        const wchar_t* b;
        Expected expected;
    } cases[] = {
        // a-umlaut: beside a in German, after z in Swedish.
        {kGerman, L"\u00E4", L"z", Before},
        {kSwedish, L"\u00E4", L"z", After},
        // ch: one letter after c in the traditional Spanish sort only.
        {kSpanishModern, L"ch", L"cz", Before},
        {kSpanishTraditional, L"ch", L"cz", After},
        // Case counts; what the collation ignores does not.
        {kEnglish, L"water", L"WATER", Before},
        {kEnglish, L"ab", L"a\u00ADb", Equal},     // soft hyphen
        {kEnglish, L"\u00E9", L"e\u0301", Equal},  // precomposed and combining accent
        {kEnglish, L"x", L"x\uFFFF", Equal},       // a noncharacter
        {kSwedish, L"ab", L"a\u00ADb", Equal},
        {kEnglish, nullptr, L"", Equal},  // a null name is the empty one
        {kEnglish, nullptr, L"a", Before},
    };
    for (const Case& c : cases) {
        const GroupNameLess less(c.locale);
        const Bstr a = Text(c.a), b = Text(c.b);
        SCOPED_TRACE("locale " + Hex(c.locale) + ", case " + std::to_string(&c - cases));
        EXPECT_EQ(less(a, b), c.expected == Before);
        EXPECT_EQ(less(b, a), c.expected == After);
    }
}

// Two maps in one process, made with locales that disagree, each keep their
// own order and find every name they hold: the order does not follow the
// user's default locale, which is the same for both.
TEST(GroupMap, KeepsTheOrderOfTheLocaleItWasMadeWith)
{
    const wchar_t* const names[] = {L"z", L"\u00E4", L"a", L"\u00F6", L"m"};
    struct Case {
        LCID locale;
        std::vector<std::wstring> order;
    } cases[] = {
        {kGerman, {L"a", L"\u00E4", L"m", L"\u00F6", L"z"}},
        {kSwedish, {L"a", L"m", L"z", L"\u00E4", L"\u00F6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("locale " + Hex(c.locale));
        GroupMap map(c.locale);
        std::vector<ComPtr<FakeGroup>> groups;
        for (const wchar_t* name : names) {
            groups.push_back(MakeFake<FakeGroup>(std::string(1, static_cast<char>('0' + groups.size()))));
            Bstr key = Text(name);
            ComPtr<ISceneGroup> group(groups.back().Get());
            EXPECT_TRUE(map.Add(key, group));
        }
        std::vector<std::wstring> order;
        for (const ComPtr<ISceneGroup>& group : map.Groups()) {
            for (size_t i = 0; i < groups.size(); ++i) {
                if (group.Get() == static_cast<ISceneGroup*>(groups[i].Get()))
                    order.push_back(names[i]);
            }
        }
        EXPECT_EQ(order, c.order);
        for (size_t i = 0; i < groups.size(); ++i) {
            ComPtr<ISceneGroup> found;
            EXPECT_TRUE(map.Find(Text(names[i]), found)) << "name " << i;
            EXPECT_EQ(found.Get(), static_cast<ISceneGroup*>(groups[i].Get())) << "name " << i;
        }
        GroupMap::Entries taken = map.TakeAll();
        EXPECT_EQ(taken.size(), groups.size());
        EXPECT_EQ(map.Count(), 0);
    }
}

}  // namespace

#pragma once
// The two tables registration writes below HKEY_CLASSES_ROOT (the AppID
// entries and the class with its ProgIDs), and the checks that read them back
// from one view of the registry.

#include <gtest/gtest.h>
#include <windows.h>
#include <optional>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "process_support.h"

struct Entry {
    std::wstring key;
    std::wstring value;  // empty: the key's default value
    std::wstring data;
};

inline std::vector<Entry> AppIdEntries()
{
    const std::wstring appId = GuidString(APPID_OVSceneGraph);
    return {
        {L"AppID\\" + appId, L"", L"OVSceneGraph"},
        {L"AppID\\OVSceneGraph.DLL", L"AppID", appId},
    };
}

inline std::wstring ClassKey() { return L"CLSID\\" + GuidString(CLSID_SceneGraph); }

// The class as registered for the module at modulePath.
inline std::vector<Entry> ClassEntries(const std::wstring& modulePath)
{
    const std::wstring clsid = GuidString(CLSID_SceneGraph);
    const std::wstring classKey = ClassKey();
    return {
        {L"OVSceneGraph.SceneGraph.1", L"", L"SceneGraph Class"},
        {L"OVSceneGraph.SceneGraph.1\\CLSID", L"", clsid},
        {L"OVSceneGraph.SceneGraph", L"", L"SceneGraph Class"},
        {L"OVSceneGraph.SceneGraph\\CLSID", L"", clsid},
        {L"OVSceneGraph.SceneGraph\\CurVer", L"", L"OVSceneGraph.SceneGraph.1"},
        {classKey, L"", L"SceneGraph Class"},
        {classKey + L"\\ProgID", L"", L"OVSceneGraph.SceneGraph.1"},
        {classKey + L"\\VersionIndependentProgID", L"", L"OVSceneGraph.SceneGraph"},
        {classKey + L"\\InprocServer32", L"", modulePath},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {classKey, L"AppID", GuidString(APPID_OVSceneGraph)},
        {classKey + L"\\TypeLib", L"", GuidString(TYPELIB_OVSceneGraphRegistration)},
    };
}

// The keys the module owns besides its class key: after unregistration none
// of them is left.
inline const std::vector<std::wstring>& ModuleKeys()
{
    static const std::vector<std::wstring> keys = {L"OVSceneGraph.SceneGraph.1", L"OVSceneGraph.SceneGraph",
                                                   L"AppID\\OVSceneGraph.DLL"};
    return keys;
}

// The view a key is read in: the class keys are one per view; the ProgID,
// AppID and TypeLib keys are one key for both views (Windows 7 onwards), read
// without a view flag (which Wine answers only for the key of the view asked).
inline REGSAM ViewOf(const std::wstring& key, REGSAM view) { return key.rfind(L"CLSID\\", 0) == 0 ? view : 0; }

// A registered path as written: the type library's registration may write
// it with the \\?\ prefix of long paths.
inline std::wstring WithoutLongPathPrefix(const std::wstring& path)
{
    return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

// view: 0 for this program's view, KEY_WOW64_32KEY or KEY_WOW64_64KEY.
inline void ExpectEntries(const std::vector<Entry>& entries, REGSAM view = 0)
{
    for (const Entry& entry : entries) {
        std::optional<std::wstring> data = ReadClassesValue(entry.key, entry.value, ViewOf(entry.key, view));
        if (data)
            data = WithoutLongPathPrefix(*data);
        ASSERT_TRUE(data.has_value()) << Narrow(entry.key) << " [" << Narrow(entry.value) << "] is missing";
        // Paths are compared as Windows compares them.
        EXPECT_EQ(CompareStringOrdinal(data->c_str(), -1, entry.data.c_str(), -1, TRUE), CSTR_EQUAL)
            << Narrow(entry.key) << " [" << Narrow(entry.value) << "] = " << Narrow(*data) << ", expected "
            << Narrow(entry.data);
    }
}

inline void ExpectModuleKeysGone(REGSAM view = 0)
{
    for (const std::wstring& key : ModuleKeys())
        EXPECT_FALSE(ClassesKeyExists(key, ViewOf(key, view))) << Narrow(key);
    EXPECT_FALSE(ClassesKeyExists(ClassKey(), view));
    EXPECT_FALSE(ClassesKeyExists(L"AppID\\" + GuidString(APPID_OVSceneGraph)));
    EXPECT_TRUE(ClassesKeyExists(L"AppID"));
    EXPECT_TRUE(ClassesKeyExists(L"CLSID", view));
}

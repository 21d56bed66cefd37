// Where the module puts its folder in PATH: the decision as a table, then the
// module itself loaded from folders of its own.

#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "com/unique_resource.h"
#include "module/path_environment.h"
#include "process_support.h"

namespace {

struct PathCase {
    const char* what;
    const wchar_t* folder;
    const wchar_t* current;                // null: PATH undefined
    std::optional<std::wstring> expected;  // nothing: PATH left as it is
};

TEST(PathDecisionTest, TheFolderGoesInFrontUnlessItIsAlreadyAWholeEntry)
{
    const PathCase cases[] = {
        {"undefined", L"C:\\Lib", nullptr, L"C:\\Lib;"},
        {"empty", L"C:\\Lib", L"", L"C:\\Lib;"},
        {"other entries", L"C:\\Lib", L"D:\\x;E:\\y", L"C:\\Lib;D:\\x;E:\\y"},
        {"already first", L"C:\\Lib", L"C:\\Lib;D:\\x", std::nullopt},
        {"already last", L"C:\\Lib", L"D:\\x;C:\\Lib", std::nullopt},
        {"other letter case", L"C:\\Lib", L"D:\\x;c:\\LIB", std::nullopt},
        {"entry with trailing backslash", L"C:\\Lib", L"C:\\Lib\\;D:\\x", std::nullopt},
        {"empty entries around it", L"C:\\Lib", L";;C:\\Lib;", std::nullopt},
        {"only inside a longer entry", L"C:\\Lib", L"C:\\Lib2;D:\\x", L"C:\\Lib;C:\\Lib2;D:\\x"},
        {"only as a parent folder", L"C:\\Lib", L"C:\\Lib\\bin", L"C:\\Lib;C:\\Lib\\bin"},
        {"only as a longer entry's end", L"C:\\Lib", L"D:\\C:\\Lib", L"C:\\Lib;D:\\C:\\Lib"},
        {"trailing separator kept", L"C:\\Lib", L"D:\\x;", L"C:\\Lib;D:\\x;"},
        {"drive root", L"C:\\", L"D:\\x", L"C:\\;D:\\x"},
        {"drive root present", L"C:\\", L"D:\\x;c:\\", std::nullopt},
        {"drive root is not the drive's current folder", L"C:\\", L"C:", L"C:\\;C:"},
        {"non-ANSI folder", L"C:\\\u03a9\u03bc\u03ad\u03b3\u03b1\\\u65e5\u672c", L"D:\\x",
         L"C:\\\u03a9\u03bc\u03ad\u03b3\u03b1\\\u65e5\u672c;D:\\x"},
        {"non-ANSI folder in other letter case", L"C:\\\u03a9\u03bc\u03ad\u03b3\u03b1",
         L"D:\\x;C:\\\u03c9\u039c\u0388\u0393\u0391", std::nullopt},
    };
    for (const PathCase& test : cases) {
        EXPECT_EQ(PathWithFolderInFront(test.folder, test.current), test.expected) << test.what;
    }
}

// PATH as the process's environment holds it.
std::wstring EnvironmentPath()
{
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(L"PATH", &value[0], static_cast<DWORD>(value.size())));
    return value;
}

// PATH where the process's environment and the C runtime's copy must agree.
std::wstring ProcessPath()
{
    const wchar_t* crt = _wgetenv(L"PATH");
    const std::wstring process = EnvironmentPath();
    EXPECT_EQ(std::wstring(crt ? crt : L""), process) << "the C runtime's PATH differs from the process's";
    return process;
}

void SetPathInBoth(const std::wstring& value)
{
    SetEnvironmentVariableW(L"PATH", value.c_str());
    _wputenv((L"PATH=" + value).c_str());
}

size_t CountEntries(const std::wstring& path, const std::wstring& folder)
{
    size_t count = 0, start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start && IsSamePathEntry(path.substr(start, end - start), folder))
            ++count;
        start = end + 1;
    }
    return count;
}

// A copy of the module in a folder of its own is a module of its own: loading
// it puts that folder in front, exactly once.
class ModuleCopy {
public:
    explicit ModuleCopy(const std::wstring& folderName) : m_temporary(folderName)
    {
        m_folder = m_temporary.Path() + L"\\" + folderName;
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_copied = CopyFileW((BinFolder() + L"OVSceneGraph.dll").c_str(), (m_folder + L"\\OVSceneGraph.dll").c_str(),
                             FALSE) != FALSE;
    }

    bool Load()
    {
        m_module.Reset(m_copied ? LoadLibraryW((m_folder + L"\\OVSceneGraph.dll").c_str()) : nullptr);
        return static_cast<bool>(m_module);
    }
    const std::wstring& Folder() const { return m_folder; }

private:
    TemporaryFolder m_temporary;
    std::wstring m_folder;
    bool m_copied = false;
    UniqueResource<HMODULE, &FreeLibrary> m_module;
};

// Each test leaves PATH as it found it, in both copies.
class ModulePathTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = EnvironmentPath(); }
    void TearDown() override { SetPathInBoth(m_saved); }

private:
    std::wstring m_saved;
};

TEST_F(ModulePathTest, AFolderNameOutsideTheAnsiCodePageReachesPathUnchanged)
{
    ModuleCopy copy(L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c");
    const std::wstring before = ProcessPath();
    ASSERT_TRUE(copy.Load());
    EXPECT_EQ(ProcessPath(), copy.Folder() + L";" + before);
}

TEST_F(ModulePathTest, TwentyThreadsStartingAndEndingLeaveTheFolderInPathOnce)
{
    ModuleCopy copy(L"threads");
    const std::wstring before = ProcessPath();
    ASSERT_TRUE(copy.Load());
    const std::wstring loaded = ProcessPath();
    EXPECT_EQ(loaded, copy.Folder() + L";" + before);

    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([] {});
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(ProcessPath(), loaded);
    EXPECT_EQ(CountEntries(ProcessPath(), copy.Folder()), 1u);
}

// A host that changes PATH through the Win32 call leaves the C runtime's copy
// behind; the load starts from what the process holds.
TEST_F(ModulePathTest, AnEntryTheHostSetBeforeTheLoadIsKept)
{
    ModuleCopy copy(L"host");
    // The runtime takes its wide copy when the environment is first read
    // through it, which any host has done long before it loads modules.
    ASSERT_NE(_wgetenv(L"PATH"), nullptr);
    const std::wstring hostPath = L"H:\\host-only;" + EnvironmentPath();
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", hostPath.c_str()));
    ASSERT_TRUE(copy.Load());
    EXPECT_EQ(ProcessPath(), copy.Folder() + L";" + hostPath);
}

// The folder goes in once, at the load; what the host does with PATH after
// that stays, whichever way it changes it.
TEST_F(ModulePathTest, AFolderTheHostTookOutAfterTheLoadStaysOutWhenThreadsStartAndEnd)
{
    struct Removal {
        const char* what;
        const wchar_t* folderName;
        void (*set)(const std::wstring& value);
    };
    const Removal removals[] = {
        {"SetEnvironmentVariableW", L"removed-win32",
         [](const std::wstring& value) { SetEnvironmentVariableW(L"PATH", value.c_str()); }},
        {"_wputenv", L"removed-crt", [](const std::wstring& value) { _wputenv((L"PATH=" + value).c_str()); }},
    };
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.what);
        ModuleCopy copy(removal.folderName);
        const std::wstring before = EnvironmentPath();
        ASSERT_TRUE(copy.Load());
        ASSERT_EQ(EnvironmentPath(), copy.Folder() + L";" + before);

        removal.set(before);
        std::thread([] {}).join();
        EXPECT_EQ(EnvironmentPath(), before);
        SetPathInBoth(before);
    }
}

}  // namespace

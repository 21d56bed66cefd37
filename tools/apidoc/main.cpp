// apidoc <library.tlb>                  prints the library's Markdown reference
// apidoc <library.tlb> --check <file>   exits 1 when <file> is not that reference,
//                                       or when an item of the library has no
//                                       documentation string

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <oleauto.h>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "library_markdown.h"

namespace {

// Binary mode keeps CR LF pairs as they are, so a file with those line ends does not equal the LF
// page. An empty file gives an empty string with found true; found is false only when the file
// cannot be opened.
std::string ReadFile(const wchar_t* path, bool& found)
{
    std::ifstream file(path, std::ios::binary);
    found = file.good();
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Takes an index from 0, as FirstDifferentLine returns it. When one text is the beginning of the
// other, the shorter may have no such line, and the marker text stands in for it.
std::string LineAt(const std::string& text, size_t index)
{
    std::istringstream lines(text);
    std::string line;
    for (size_t i = 0; i <= index && std::getline(lines, line); ++i) {
        if (i == index)
            return line;
    }
    return "(end of text)";
}

// Where the two texts first differ, as a line number from 0.
size_t FirstDifferentLine(const std::string& a, const std::string& b)
{
    size_t line = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
        if (a[i] == '\n')
            ++line;
    }
    return line;
}

// The heading of the first item without a documentation string, or empty.
std::string FirstUndocumented(const std::string& page)
{
    const size_t mark = page.find(kUndocumented);
    if (mark == std::string::npos)
        return {};
    // Searches backwards from the mark for the nearest line starting with #. A heading on the
    // page's first line has no line end before it, hence the fallback to 0.
    const size_t heading = page.rfind("\n#", mark);
    const size_t start = heading == std::string::npos ? 0 : heading + 1;
    return page.substr(start, page.find('\n', start) - start);
}

int Check(const std::string& page, const wchar_t* path)
{
    // Comes before the file is read, so a file that matches the page still fails while an item
    // lacks its documentation string.
    const std::string undocumented = FirstUndocumented(page);
    if (!undocumented.empty()) {
        fprintf(stderr, "apidoc: the type library has no documentation string for %s\n", undocumented.c_str());
        return 1;
    }
    bool found = false;
    const std::string written = ReadFile(path, found);
    if (!found) {
        fwprintf(stderr, L"apidoc: cannot read %ls\n", path);
        return 1;
    }
    if (written == page)
        return 0;
    const size_t line = FirstDifferentLine(written, page);
    fprintf(stderr,
            "apidoc: %ls is not the type library's reference; first difference at line %u:\n"
            "  file:    %s\n  library: %s\n"
            "`./run docs` writes it again from the built type library.\n",
            path, static_cast<unsigned>(line + 1), LineAt(written, line).c_str(), LineAt(page, line).c_str());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Three arguments, or another word in place of --check, fall through to the usage text and
    // exit code 2, which keeps misuse apart from a failed check.
    const bool check = argc == 4 && wcscmp(argv[2], L"--check") == 0;
    if (argc != 2 && !check) {
        fwprintf(stderr, L"usage: apidoc <library.tlb> [--check <file>]\n");
        return 2;
    }
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it, so running the tool leaves the
    // registry alone.
    HRESULT hr = LoadTypeLibEx(argv[1], REGKIND_NONE, library.Put());
    if (FAILED(hr)) {
        fwprintf(stderr, L"apidoc: cannot load %ls: 0x%08lx\n", argv[1], static_cast<unsigned long>(hr));
        return 1;
    }
    std::string page;
    try {
        page = LibraryMarkdown(library.Get());
    } catch (const ComError& error) {
        fwprintf(stderr, L"apidoc: cannot read %ls: 0x%08lx\n", argv[1], static_cast<unsigned long>(error.hr));
        return 1;
    }
    if (check)
        return Check(page, argv[3]);
    // The page's own line ends, not the console's.
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(page.data(), 1, page.size(), stdout);
    // The write is buffered, so an output error may appear only at the flush; its result decides
    // the exit code.
    return fflush(stdout) == 0 ? 0 : 1;
}

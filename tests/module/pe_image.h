#pragma once
// A PE file read from disk, as the loader will see it: its format (PE32 for
// 32-bit, PE32+ for 64-bit modules), its export and its import directories.

#include <windows.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

class PeImage {
public:
    explicit PeImage(const std::wstring& path)
    {
        std::ifstream file(path.c_str(), std::ios::binary);
        m_image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (m_image.size() < sizeof(IMAGE_DOS_HEADER))
            return;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m_image.data());
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
            static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > m_image.size())
            return;
        // The two formats share the signature, the file header and the
        // optional header's magic; the optional header differs after it.
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(m_image.data() + dos->e_lfanew);
        if (nt->Signature != IMAGE_NT_SIGNATURE)
            return;
        if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            m_directories = nt->OptionalHeader.DataDirectory;
            m_directoryCount = nt->OptionalHeader.NumberOfRvaAndSizes;
        } else if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            const auto* nt64 = reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt);
            m_directories = nt64->OptionalHeader.DataDirectory;
            m_directoryCount = nt64->OptionalHeader.NumberOfRvaAndSizes;
            m_pe32Plus = true;
        } else {
            return;
        }
        m_nt = nt;
    }

    bool Valid() const { return m_nt != nullptr; }
    // PE32+, the format of 64-bit modules.
    bool Pe32Plus() const { return m_pe32Plus; }
    // IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_AMD64, ...
    WORD Machine() const { return m_nt ? m_nt->FileHeader.Machine : 0; }

    // The export directory's first ordinal and its number of address slots
    // ({0, 0} without one).
    std::pair<DWORD, DWORD> ExportSlots() const
    {
        const auto* table = At<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
        return table ? std::make_pair(table->Base, table->NumberOfFunctions) : std::make_pair(DWORD{0}, DWORD{0});
    }

    // Ordinal to name ("" for an export by ordinal only).
    std::map<DWORD, std::string> Exports() const
    {
        std::map<DWORD, std::string> exports;
        const auto* table = At<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
        if (!table)
            return exports;
        const auto* names = At<DWORD>(table->AddressOfNames);
        const auto* ordinals = At<WORD>(table->AddressOfNameOrdinals);
        const auto* functions = At<DWORD>(table->AddressOfFunctions);
        for (DWORD i = 0; functions && i < table->NumberOfFunctions; ++i) {
            if (functions[i])
                exports[table->Base + i] = "";
        }
        for (DWORD i = 0; names && ordinals && i < table->NumberOfNames; ++i)
            exports[table->Base + ordinals[i]] = At<char>(names[i]);
        return exports;
    }

    struct Import {
        std::string library;
        std::string function;  // "#<ordinal>" for an import by ordinal
    };

    // Everything the loader resolves when it maps the file (delay-loaded
    // imports are not among them).
    std::vector<Import> Imports() const
    {
        std::vector<Import> imports;
        const auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
        for (; descriptor && descriptor->Name; ++descriptor) {
            const char* library = At<char>(descriptor->Name);
            const DWORD thunks =
                descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
            if (m_pe32Plus)
                AddImports<IMAGE_THUNK_DATA64>(library, thunks, IMAGE_ORDINAL_FLAG64, &imports);
            else
                AddImports<IMAGE_THUNK_DATA32>(library, thunks, IMAGE_ORDINAL_FLAG32, &imports);
        }
        return imports;
    }

private:
    // One library's thunks, 32 or 64 bits wide: an import by ordinal has the
    // top bit set and the ordinal in its low 16 bits, one by name the
    // address of its hint and name.
    template <typename Thunk, typename Flag>
    void AddImports(const char* library, DWORD thunks, Flag byOrdinal, std::vector<Import>* imports) const
    {
        for (const auto* thunk = At<Thunk>(thunks); thunk && thunk->u1.AddressOfData; ++thunk) {
            if (thunk->u1.Ordinal & byOrdinal) {
                imports->push_back({library, "#" + std::to_string(thunk->u1.Ordinal & 0xffff)});
            } else if (const auto* byName = At<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(thunk->u1.AddressOfData))) {
                imports->push_back({library, reinterpret_cast<const char*>(byName->Name)});
            }
        }
    }

    IMAGE_DATA_DIRECTORY Directory(int index) const
    {
        if (!m_nt || static_cast<DWORD>(index) >= m_directoryCount)
            return {};
        return m_directories[index];
    }

    // The file's bytes at a relative virtual address, or null outside every
    // section.
    template <typename T>
    const T* At(DWORD rva) const
    {
        if (!m_nt || !rva)
            return nullptr;
        const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(m_nt);
        for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& section = sections[i];
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize) {
                const size_t offset = section.PointerToRawData + (rva - section.VirtualAddress);
                return offset + sizeof(T) <= m_image.size() ? reinterpret_cast<const T*>(m_image.data() + offset)
                                                            : nullptr;
            }
        }
        return nullptr;
    }

    std::vector<char> m_image;
    const IMAGE_NT_HEADERS32* m_nt = nullptr;  // the fields both formats share
    const IMAGE_DATA_DIRECTORY* m_directories = nullptr;
    DWORD m_directoryCount = 0;
    bool m_pe32Plus = false;
};

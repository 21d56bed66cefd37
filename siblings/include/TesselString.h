#pragma once
// The reference-counted UTF-16 string of the Tessel libraries. Copies share
// one text buffer; the buffer lives on the process heap, so a string made in
// one module may be released in another.

#include <windows.h>
#include <cwchar>
#include <new>

class CTSStringW {
public:
    CTSStringW() noexcept = default;
    explicit CTSStringW(const wchar_t* text) : m_pBuffer(Allocate(text)) {}
    CTSStringW(const CTSStringW& other) noexcept : m_pBuffer(other.m_pBuffer) { AddRef(m_pBuffer); }
    ~CTSStringW() { ReleaseBuffer(m_pBuffer); }

    CTSStringW& operator=(const CTSStringW& other) noexcept
    {
        if (m_pBuffer != other.m_pBuffer) {
            AddRef(other.m_pBuffer);
            ReleaseBuffer(m_pBuffer);
            m_pBuffer = other.m_pBuffer;
        }
        return *this;
    }

    const wchar_t* CStr() const noexcept { return m_pBuffer ? m_pBuffer->text : L""; }
    // Two strings that share a buffer: what a copy or an assignment makes.
    bool SharesBufferWith(const CTSStringW& other) const noexcept { return m_pBuffer == other.m_pBuffer; }

private:
    struct Buffer {
        volatile LONG references;
        wchar_t text[1];
    };

    static Buffer* Allocate(const wchar_t* text)
    {
        if (!text || !*text)
            return nullptr;
        const size_t length = wcslen(text);
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Buffer) + length * sizeof(wchar_t));
        if (!memory)
            throw std::bad_alloc();
        Buffer* buffer = static_cast<Buffer*>(memory);
        buffer->references = 1;
        wmemcpy(buffer->text, text, length + 1);
        return buffer;
    }
    static void AddRef(Buffer* buffer) noexcept
    {
        if (buffer)
            InterlockedIncrement(&buffer->references);
    }
    static void ReleaseBuffer(Buffer* buffer) noexcept
    {
        if (buffer && InterlockedDecrement(&buffer->references) == 0)
            HeapFree(GetProcessHeap(), 0, buffer);
    }

    Buffer* m_pBuffer = nullptr;
};

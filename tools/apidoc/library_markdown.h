#pragma once
// Markdown reference of a type library: the library, its classes and its
// interfaces with every method's signature and documentation string, in the
// library's own order. What docs/API.md is made of.

#include <oaidl.h>
#include <string>

// What the page says where an item has no documentation string.
constexpr const char kUndocumented[] = "(no documentation string)";

// The whole page, UTF-8 with LF line ends. Throws ComError when the library
// cannot be read.
std::string LibraryMarkdown(ITypeLib* library);

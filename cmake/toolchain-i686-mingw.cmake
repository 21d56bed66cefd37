# 32-bit Windows: clang and lld for i686-w64-mingw32.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OVSG_TRIPLE i686-w64-mingw32)
set(OVSG_WIDL_PLATFORM --win32)
set(OVSG_WINE_LIBRARIES /usr/lib/i386-linux-gnu/wine/i386-windows)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-mingw.cmake)

# 64-bit Windows: clang and lld for x86_64-w64-mingw32.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OVSG_TRIPLE x86_64-w64-mingw32)
set(OVSG_WIDL_PLATFORM --win64)
set(OVSG_WINE_LIBRARIES /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-mingw.cmake)

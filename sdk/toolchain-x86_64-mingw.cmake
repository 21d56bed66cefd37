# A host of the OVSceneGraph SDK built with mingw-w64 for 64-bit Windows:
#   cmake -S <host> -B <build> -DCMAKE_TOOLCHAIN_FILE=<sdk>/lib/cmake/OVSceneGraph/toolchain-x86_64-mingw.cmake \
#         -DCMAKE_PREFIX_PATH=<sdk>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries and headers from the mingw-w64 root only, programs from the build
# machine; packages (this SDK among them) from CMAKE_PREFIX_PATH as given.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

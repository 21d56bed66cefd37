# Cross-compiling for Windows with clang and lld against the mingw-w64
# headers, libraries and run time (GCC 12's posix thread model), so that every
# module gets a PDB (CodeView) beside it. Included by the toolchain file of
# each bitness, which sets OVSG_TRIPLE, the widl platform and the Wine folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${OVSG_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${OVSG_TRIPLE})
# windres writes the resource objects as COFF, which lld links.
set(CMAKE_RC_COMPILER ${OVSG_TRIPLE}-windres)
set(OVSG_WIDL ${OVSG_TRIPLE}-widl)
set(CMAKE_SYSROOT /usr/${OVSG_TRIPLE})
# clang 14 does not find Debian's GCC folder, named for its thread model
# (12-posix), by itself: its C++ headers, its start files and its libgcc are
# named here.
set(OVSG_GCC_DIR /usr/lib/gcc/${OVSG_TRIPLE}/12-posix)
# GCC's mingw-w64 run time keeps thread-local variables (those of std::call_once
# among them) in emulated TLS; clang is told to use the same, so that its
# objects and that run time agree on them.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT
  "-femulated-tls -isystem ${OVSG_GCC_DIR}/include/c++ -isystem ${OVSG_GCC_DIR}/include/c++/${OVSG_TRIPLE} -isystem ${OVSG_GCC_DIR}/include/c++/backward")
# The linker is lld 16 (Debian's lld-16): lld 14 writes a DLL's export
# directory from ordinal 0, with an empty first slot, where Microsoft's and
# GNU's linkers start at the lowest ordinal given (1). -B makes the link take
# GCC's crtbegin.o and crtend.o, which register the module's unwind tables
# with the 32-bit (DWARF) unwinder of libgcc, before the mingw-w64 ones of
# the same names.
find_program(OVSG_LLD ld.lld-16 REQUIRED)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=${OVSG_LLD} -B${OVSG_GCC_DIR} -L${OVSG_GCC_DIR}")
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/${OVSG_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test programs run under Wine (the loader of the program's own bitness);
# tools/wine-run sets nothing up itself, the run script provides the prefix,
# display and wine server.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)

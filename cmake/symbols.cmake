# Every program and module of the tree ships as Windows vendors ship theirs:
# its symbols and line tables in the PDB that the linker writes beside it
# (named in its CodeView record by file name only), the file itself without
# debug sections or symbol table. clang's own objects carry CodeView only;
# the DWARF sections come from the GCC-built run-time libraries linked in
# statically, and are stripped by a second command of each link.
find_program(OVSG_LLVM_STRIP llvm-strip REQUIRED)
foreach(language C CXX)
  foreach(rule LINK_EXECUTABLE CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE)
    list(APPEND CMAKE_${language}_${rule} "${OVSG_LLVM_STRIP} --strip-debug <TARGET>")
  endforeach()
endforeach()

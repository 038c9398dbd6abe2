# 32-bit x86 Linux from an x86-64 Debian machine: the native gcc with -m32 and
# the 32-bit libraries of g++-12-multilib, which, unlike g++-multilib, can be
# installed beside g++-aarch64-linux-gnu. The programs run here natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
# The kernel's x86 headers serve both widths, but Debian keeps them under the
# 64-bit triplet alone; g++-multilib's /usr/include/asm link is what makes
# them visible to -m32. Without it, a link to them in the build tree does.
if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/i686-include)
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/i686-include/asm)
    file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${CMAKE_BINARY_DIR}/i686-include/asm SYMBOLIC)
  endif()
  string(APPEND CMAKE_C_FLAGS_INIT " -idirafter \"${CMAKE_BINARY_DIR}/i686-include\"")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter \"${CMAKE_BINARY_DIR}/i686-include\"")
endif()

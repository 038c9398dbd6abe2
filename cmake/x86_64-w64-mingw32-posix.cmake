# The Windows tree of the tests: MinGW-w64 as for the converter, with the
# compilers of the POSIX thread model, whose C++ library has the std::mutex
# and std::thread that GoogleTest and the tests use (the Win32 model's has
# neither in GCC 12). ctest runs each test program under wine.
# ORVELAN_CROSS_ROOT names a further root with Windows libraries (GoogleTest
# built for the tests).
include(${CMAKE_CURRENT_LIST_DIR}/x86_64-w64-mingw32.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ORVELAN_CROSS_ROOT})
# Debian keeps wine64 out of PATH, in /usr/lib/wine.
find_program(ORVELAN_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ORVELAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVELAN_WINE})
endif()

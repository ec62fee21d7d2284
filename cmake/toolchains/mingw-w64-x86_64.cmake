# Cross build for Windows x64 with Debian's MinGW-w64 (posix thread model), tested
# under Wine. The window is not part of this build (no Qt for MinGW here):
#   cmake -S . -B ../build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DFIFO_BUILD_WINDOW=OFF -DFIFO_BUILD_BENCH=OFF
# scripts/test-windows does all of this and runs the suites under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_fifo_triplet x86_64-w64-mingw32)
# The posix thread model: GCC 12's std::thread, std::mutex and friends need it.
set(CMAKE_C_COMPILER ${_fifo_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_fifo_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_fifo_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_fifo_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked into every executable and DLL, so that the
# programs run from any folder (and under Wine) without the MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Header-only CLI11 and nlohmann/json, GoogleTest and pugixml come from the build machine
# as sources, never as host binaries or host include folders (cmake/deps explains how).
set(_fifo_deps ${CMAKE_CURRENT_LIST_DIR}/../deps)
cmake_path(NORMAL_PATH _fifo_deps)
set(CLI11_DIR ${_fifo_deps}/CLI11 CACHE PATH "CLI11 package for the cross build")
set(GTest_DIR ${_fifo_deps}/GTest CACHE PATH "GoogleTest package for the cross build")
set(FIFO_CLI11_INCLUDE_DIR /usr/include CACHE PATH "Folder holding CLI/CLI.hpp")
set(FIFO_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
# Header-only nlohmann/json from the build machine; pugixml compiled from Debian's
# source package, which scripts/test-windows fetches (Debian's libpugixml-dev has only
# headers and Linux binaries).
set(nlohmann_json_DIR ${_fifo_deps}/nlohmann_json CACHE PATH "nlohmann/json package for the cross build")
set(FIFO_NLOHMANN_JSON_INCLUDE_DIR /usr/include CACHE PATH "Folder holding nlohmann/json.hpp")
set(pugixml_DIR ${_fifo_deps}/pugixml CACHE PATH "pugixml package for the cross build")
set(FIFO_PUGIXML_SOURCE_DIR "" CACHE PATH "pugixml source tree (holds src/pugixml.cpp)")

# ctest and custom commands run the Windows programs through Wine, in a Wine prefix
# of the build folder's own (created by scripts/test-windows with wineboot).
find_program(FIFO_WINE wine)
if(FIFO_WINE)
    set(FIFO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for tests")
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${FIFO_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
        ${FIFO_WINE})
endif()

# GoogleTest and GoogleMock built from source as part of this build, for builds that
# cannot link the host's libraries (the MinGW cross build from Debian's googletest
# source package, or MSVC with a GoogleTest source tree). Selected with
# -DGTest_DIR=<this folder> and FIFO_GOOGLETEST_SOURCE_DIR=<the source tree>.
# Provides the same targets as the installed package: GTest::gtest, GTest::gmock,
# GTest::gtest_main, GTest::gmock_main.
if(TARGET GTest::gtest)
    set(GTest_FOUND TRUE)
    return()
endif()
if(NOT FIFO_GOOGLETEST_SOURCE_DIR OR NOT EXISTS "${FIFO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    set(GTest_FOUND FALSE)
    set(GTest_NOT_FOUND_MESSAGE
        "FIFO_GOOGLETEST_SOURCE_DIR (\"${FIFO_GOOGLETEST_SOURCE_DIR}\") is no GoogleTest source tree")
    return()
endif()

# Not part of any installation or package, and linked with the same C runtime as the
# suites under MSVC.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${FIFO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
set(GTest_FOUND TRUE)

# Installation rules and packages.
#
# Component `app`: the window program fifo-depth-test (when built) and fifo-depth-cli,
# with the Qt libraries and the compiler's runtime deployed beside them on Windows.
# This is all that a plain `cmake --install` installs.
#
# Component `simulator`: the simulated board, a library with the driver library's own
# file name. It is never installed by default, and never into the programs' folder or
# the loader's path, where it would stand in for the real driver library:
#   Windows: <prefix>/simulator/BRAXEL.dll
#   Linux:   <prefix>/lib/fifo-depth-test/simulator/libBRAXEL.so
# Install it on purpose with `cmake --install <build> --component simulator`.
#
# Packages (cpack in the build folder): on Linux one Debian package per component
# (fifo-depth-test, fifo-depth-test-simulator); on Windows one ZIP per component.

include(GNUInstallDirs)

install(TARGETS fifo-depth-cli fifo-depth-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT app)

if(TARGET fifo-depth-test)
    install(TARGETS fifo-depth-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
    if(MSVC)
        # windeployqt through Qt's deployment script: the Qt DLLs, the platform and
        # style plugins and qt.conf go beside the program. Debian's package instead
        # depends on Debian's Qt packages.
        find_package(Qt6 REQUIRED COMPONENTS Core)
        if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
            qt_generate_deploy_app_script(TARGET fifo-depth-test OUTPUT_SCRIPT fifo_deploy_script
                                          NO_TRANSLATIONS NO_COMPILER_RUNTIME)
        else()
            qt_generate_deploy_app_script(TARGET fifo-depth-test
                                          FILENAME_VARIABLE fifo_deploy_script)
        endif()
        install(SCRIPT ${fifo_deploy_script} COMPONENT app)
    elseif(WIN32)
        # MinGW: Qt 6.4's deployment script runs windeployqt, which a Linux build machine
        # does not have. What a Qt Widgets program needs on a clean Windows is listed
        # here instead: Qt's DLLs, the platform plugin in platforms/ and the style
        # plugin in styles/ beside the program (Qt looks for plugins in the program's
        # folder), and the MinGW runtime that Qt's DLLs import.
        find_package(Qt6 REQUIRED COMPONENTS Widgets)
        get_target_property(fifo_runtime_dlls fifo-depth-test FIFO_MINGW_RUNTIME_DLLS)
        install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui>
                      $<TARGET_FILE:Qt6::Widgets> ${fifo_runtime_dlls}
                DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
        install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
                DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms COMPONENT app)
        install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
                DESTINATION ${CMAKE_INSTALL_BINDIR}/styles COMPONENT app)
    endif()
endif()

# The MSVC runtime DLLs beside the programs, so that a bench PC needs no
# redistributable installed first. MinGW builds link their runtime statically; Qt's
# DLLs bring the MinGW runtime DLLs (above).
if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT app)
    include(InstallRequiredSystemLibraries)
endif()

# zstd's licence in the Windows ZIP: the programs link zstd statically (record/), so its
# terms travel with them. The files come with the MinGW build of zstd, beside its CMake
# configuration (<prefix>/lib/cmake/zstd -> <prefix>/share/licenses/zstd).
if(WIN32 AND DEFINED zstd_DIR)
    get_filename_component(fifo_zstd_prefix "${zstd_DIR}/../../.." ABSOLUTE)
    if(EXISTS "${fifo_zstd_prefix}/share/licenses/zstd")
        install(DIRECTORY "${fifo_zstd_prefix}/share/licenses/zstd/" DESTINATION licences/zstd
                COMPONENT app)
    else()
        message(WARNING "zstd's licence files are not at ${fifo_zstd_prefix}/share/licenses/zstd; "
                        "the ZIP goes without them")
    endif()
endif()

if(WIN32)
    set(FIFO_SIMULATOR_DESTINATION simulator)
else()
    set(FIFO_SIMULATOR_DESTINATION ${CMAKE_INSTALL_LIBDIR}/fifo-depth-test/simulator)
endif()
# The library alone: nothing links against it, so its MinGW import library goes to a
# component that no package takes.
install(TARGETS braxel_sim
        RUNTIME DESTINATION ${FIFO_SIMULATOR_DESTINATION} COMPONENT simulator EXCLUDE_FROM_ALL
        LIBRARY DESTINATION ${FIFO_SIMULATOR_DESTINATION} COMPONENT simulator EXCLUDE_FROM_ALL
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT simulator_import EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME fifo-depth-test)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Bench test of the FIFO depth of a one- or two-ADC data-acquisition board")
set(CPACK_PACKAGE_CONTACT "Bench software team <bench-software@example.com>")
set(CPACK_COMPONENTS_ALL app simulator)
set(CPACK_COMPONENT_APP_DISPLAY_NAME "FIFO depth test")
set(CPACK_COMPONENT_APP_DESCRIPTION "The window program and the console front end fifo-depth-cli")
set(CPACK_COMPONENT_APP_REQUIRED ON)
set(CPACK_COMPONENT_SIMULATOR_DISPLAY_NAME "Simulated board (development only)")
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
    "A stand-in for the driver library, for PCs without a board. Never install it where the real driver library is.")
# Unselected in installers that offer a choice.
set(CPACK_COMPONENT_SIMULATOR_DISABLED ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
else()
    set(CPACK_GENERATOR DEB)
endif()

# One archive per component. Both unpack into the same top folder, so the simulator's
# folder lands beside bin/, not in it (the top folder is set for archives only, in
# CPackOptions.cmake: a Debian package installs from /).
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in
               ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)
set(CPACK_ARCHIVE_APP_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_SIMULATOR_FILE_NAME ${CPACK_PACKAGE_NAME}-simulator-${PROJECT_VERSION}-win64)

# One Debian package per component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_APP_PACKAGE_NAME fifo-depth-test)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME fifo-depth-test-simulator)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
find_program(FIFO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FIFO_DPKG_SHLIBDEPS)
    # Dependencies on the Qt and C++ runtime packages, from the binaries themselves.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)

include(CPack)

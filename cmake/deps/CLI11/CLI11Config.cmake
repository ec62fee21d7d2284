# CLI11 for builds that cannot use the host's package (the MinGW cross build, or a
# Windows build with CLI11 unpacked somewhere): the header-only library found in
# FIFO_CLI11_INCLUDE_DIR (the folder that holds CLI/CLI.hpp). Selected with
# -DCLI11_DIR=<this folder>.
#
# Only CLI/ is put on the include path, through a folder of the build's own: adding
# the host's /usr/include to a cross compiler's path would shadow the target's C
# library headers.
if(TARGET CLI11::CLI11)
    return()
endif()
if(NOT FIFO_CLI11_INCLUDE_DIR OR NOT EXISTS "${FIFO_CLI11_INCLUDE_DIR}/CLI/CLI.hpp")
    set(CLI11_FOUND FALSE)
    set(CLI11_NOT_FOUND_MESSAGE
        "FIFO_CLI11_INCLUDE_DIR (\"${FIFO_CLI11_INCLUDE_DIR}\") holds no CLI/CLI.hpp")
    return()
endif()

set(_fifo_cli11_stage ${CMAKE_BINARY_DIR}/_deps/cli11/include)
file(MAKE_DIRECTORY ${_fifo_cli11_stage})
if(NOT EXISTS ${_fifo_cli11_stage}/CLI/CLI.hpp)
    file(COPY ${FIFO_CLI11_INCLUDE_DIR}/CLI DESTINATION ${_fifo_cli11_stage})
endif()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                              ${_fifo_cli11_stage})
set(CLI11_FOUND TRUE)

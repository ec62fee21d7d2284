# nlohmann/json for builds that cannot use the host's package (the MinGW cross build):
# the header-only library found in FIFO_NLOHMANN_JSON_INCLUDE_DIR (the folder that holds
# nlohmann/json.hpp). Selected with -Dnlohmann_json_DIR=<this folder>.
#
# Only nlohmann/ is put on the include path, through a folder of the build's own: the
# host's /usr/include on a cross compiler's path would shadow the target's C headers.
if(TARGET nlohmann_json::nlohmann_json)
    set(nlohmann_json_FOUND TRUE)
    return()
endif()
if(NOT FIFO_NLOHMANN_JSON_INCLUDE_DIR OR
   NOT EXISTS "${FIFO_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/json.hpp")
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE
        "FIFO_NLOHMANN_JSON_INCLUDE_DIR (\"${FIFO_NLOHMANN_JSON_INCLUDE_DIR}\") holds no nlohmann/json.hpp")
    return()
endif()

set(_fifo_json_stage ${CMAKE_BINARY_DIR}/_deps/nlohmann_json/include)
if(NOT EXISTS ${_fifo_json_stage}/nlohmann/json.hpp)
    file(COPY ${FIFO_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${_fifo_json_stage})
endif()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                              ${_fifo_json_stage})
set(nlohmann_json_FOUND TRUE)

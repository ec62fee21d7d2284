# pugixml for builds that cannot link the host's library (the MinGW cross build): built
# from its sources in FIFO_PUGIXML_SOURCE_DIR (the unpacked source tree, which holds
# src/pugixml.cpp), as a static library of this build. Selected with
# -Dpugixml_DIR=<this folder>. Provides pugixml::pugixml, as the installed package does.
if(TARGET pugixml::pugixml)
    set(pugixml_FOUND TRUE)
    return()
endif()
if(NOT FIFO_PUGIXML_SOURCE_DIR OR NOT EXISTS "${FIFO_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    set(pugixml_FOUND FALSE)
    set(pugixml_NOT_FOUND_MESSAGE
        "FIFO_PUGIXML_SOURCE_DIR (\"${FIFO_PUGIXML_SOURCE_DIR}\") holds no src/pugixml.cpp")
    return()
endif()

add_library(fifo_pugixml STATIC ${FIFO_PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
target_include_directories(fifo_pugixml SYSTEM PUBLIC ${FIFO_PUGIXML_SOURCE_DIR}/src)
add_library(pugixml::pugixml ALIAS fifo_pugixml)
set(pugixml_FOUND TRUE)

# fifo_write_layer_graph(<file>): writes every target of the build as the layer check
# (tests/layers/) reads it, one "key<TAB>value" line each:
#   target  <name>          starts a target's block
#   dir     <folder>        the folder whose CMakeLists.txt made it (SOURCE_DIR)
#   source  <path>          each of its sources, absolute
#   include <folder>        each of its include folders, absolute
#   link    <entry>         each entry of LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, as
#                           written: a target's name, an imported target (Qt6::Widgets),
#                           a plain library or a generator expression
# The links are the ones the targets are built with, so that the layer rule has no
# second copy; a target added anywhere is in the graph without a line here. Call it
# once every target exists (cmake_language(DEFER) at the end of the top folder).
function(fifo_write_layer_graph file)
    set(lines "")
    _fifo_layer_targets("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(binary_dir ${target} BINARY_DIR)
        string(APPEND lines "target\t${target}\ndir\t${dir}\n")
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(NOT sources OR source MATCHES "\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE
                       OUTPUT_VARIABLE in_source)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${binary_dir}" NORMALIZE
                       OUTPUT_VARIABLE in_binary)
            if(NOT EXISTS "${in_source}" AND EXISTS "${in_binary}")
                set(in_source "${in_binary}")
            endif()
            string(APPEND lines "source\t${in_source}\n")
        endforeach()
        foreach(property IN ITEMS INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(folders ${target} ${property})
            foreach(folder IN LISTS folders)
                if(folders AND NOT folder MATCHES "\\$<")
                    string(APPEND lines "include\t${folder}\n")
                endif()
            endforeach()
        endforeach()
        foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(links ${target} ${property})
            foreach(link IN LISTS links)
                if(links)
                    string(APPEND lines "link\t${link}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
    file(WRITE "${file}" "${lines}")
endfunction()

# The build system targets of `dir` and of every folder below it.
function(_fifo_layer_targets dir out)
    get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        _fifo_layer_targets("${subdir}" below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

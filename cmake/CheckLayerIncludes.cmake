# The layers of the program and the folders each may include, besides its
# own: data goes down (the services and the update know no window), views
# and the start-up sit on top. module/ is the program module: its interface
# header is what the report view's host and the module share, and the
# module's own code uses nothing of the program but headers. Fails when a source includes a header of a
# folder its row does not list, so a new edge between folders is a change to
# this table, made on purpose, and not a line slipped into a source.
#
#   cmake -DSOURCE_ROOT=<src> [-DSTAMP=<file written on success>] -P CheckLayerIncludes.cmake
cmake_minimum_required(VERSION 3.25)

set(layer_table
    "common:"
    "tracking:common"
    "report:common,tracking"
    "update:common"
    "watchlist:common,tracking"
    "module:common,tracking"
    "reportview:common,tracking,module"
    "shell:common,tracking,report,update,watchlist,reportview"
)

if(NOT SOURCE_ROOT)
    message(FATAL_ERROR "SOURCE_ROOT is not set")
endif()

set(layers "")
foreach(row IN LISTS layer_table)
    string(REGEX REPLACE ":.*" "" layer "${row}")
    list(APPEND layers ${layer})
endforeach()

set(violations "")
foreach(row IN LISTS layer_table)
    string(REGEX REPLACE ":.*" "" layer "${row}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${row}")
    string(REPLACE "," ";" allowed "${allowed}")
    list(APPEND allowed ${layer})

    file(GLOB_RECURSE sources "${SOURCE_ROOT}/${layer}/*.h" "${SOURCE_ROOT}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            # The folder may stand first or after any relative part ("../shell/").
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*([A-Za-z0-9_]+)/")
                continue()
            endif()
            set(target "${CMAKE_MATCH_2}")
            if(target IN_LIST layers AND NOT target IN_LIST allowed)
                file(RELATIVE_PATH name "${SOURCE_ROOT}" "${source}")
                string(STRIP "${line}" line)
                string(APPEND violations "\n  ${name}: ${line} (${layer}/ may not include ${target}/)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes across the layers that the table does not allow:${violations}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()

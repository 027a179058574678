# The layers of the program and the folders each may include, besides its
# own: data goes down (the services and the update know no window), views
# and the start-up sit on top. module/ is the program module: its interface
# header is what the report view's host and the module share, and the
# module's own code uses nothing of the program but headers. A folder inside
# another (gui/search) is a layer of its own. Fails when a source includes a
# header of a folder its row does not list, so a new edge between folders is a change to
# this table, made on purpose, and not a line slipped into a source.
#
#   cmake -DSOURCE_ROOT=<src> [-DSTAMP=<file written on success>] -P CheckLayerIncludes.cmake
cmake_minimum_required(VERSION 3.25)

set(layer_table
    "common:"
    "tracking:common"
    "report:common,tracking"
    "update:common"
    "keyring:common,tracking"
    "watchlist:common,tracking"
    "module:common,tracking"
    "reportview:common,tracking,module"
    "gui:common,tracking,update,keyring,watchlist,reportview"
    "gui/search:common,tracking,report,update,keyring,watchlist,reportview,gui"
    "gui/settings:common,tracking,update,keyring,watchlist,reportview,gui"
    "gui/watch:common,tracking,report,keyring,watchlist,reportview,gui,gui/search"
    "cli:common,tracking,update,keyring,watchlist"
    "app:common,tracking,report,update,keyring,watchlist,reportview,gui,gui/search,gui/settings,gui/watch,cli"
)

if(NOT SOURCE_ROOT)
    message(FATAL_ERROR "SOURCE_ROOT is not set")
endif()
get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)

set(layers "")
foreach(row IN LISTS layer_table)
    string(REGEX REPLACE ":.*" "" layer "${row}")
    list(APPEND layers ${layer})
endforeach()

# The layer a path inside the source root belongs to: the longest layer
# folder it lies in (gui/search/x.h is gui/search's, gui/dialogs.h gui's).
# Empty when it lies in none.
function(layer_of path result)
    set(found "")
    foreach(layer IN LISTS layers)
        string(LENGTH "${layer}/" prefix_length)
        string(SUBSTRING "${path}" 0 ${prefix_length} prefix)
        string(LENGTH "${found}" found_length)
        string(LENGTH "${layer}" layer_length)
        if(prefix STREQUAL "${layer}/" AND layer_length GREATER found_length)
            set(found "${layer}")
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

set(violations "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp")
list(SORT sources)
foreach(name IN LISTS sources)
    layer_of("${name}" layer)
    if(layer STREQUAL "")
        continue()
    endif()
    list(FIND layers "${layer}" index)
    list(GET layer_table ${index} row)
    string(REGEX REPLACE "^[^:]*:" "" allowed "${row}")
    string(REPLACE "," ";" allowed "${allowed}")
    list(APPEND allowed ${layer})

    file(STRINGS "${SOURCE_ROOT}/${name}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        # A path with "./" or "../" in it names its folder only after it is
        # resolved against the including file's: the program writes every
        # include from the source root, so such a path is refused outright.
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*(^|/)\\.\\.?/")
            string(STRIP "${line}" line)
            string(APPEND violations "\n  ${name}: ${line} (a relative include; name the folder from src/)")
            continue()
        endif()
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]\\.\\.?/")
            string(STRIP "${line}" line)
            string(APPEND violations "\n  ${name}: ${line} (a relative include; name the folder from src/)")
            continue()
        endif()
        # The folder may stand first or after any relative part ("../gui/").
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*([A-Za-z0-9_/]+/)")
            continue()
        endif()
        layer_of("${CMAKE_MATCH_2}" target)
        if(NOT target STREQUAL "" AND NOT target IN_LIST allowed)
            string(STRIP "${line}" line)
            string(APPEND violations "\n  ${name}: ${line} (${layer}/ may not include ${target}/)")
        endif()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes across the layers that the table does not allow:${violations}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()

# Fails when a source of a lower layer includes a header of the window's
# layer: tracking/ and report/ are services and pages that the shell uses,
# never the other way round.
#
#   cmake -DSOURCE_ROOT=<src> [-DLAYERS=tracking;report] [-DFORBIDDEN=shell]
#         [-DSTAMP=<file written on success>] -P CheckLayerIncludes.cmake
if(NOT SOURCE_ROOT)
    message(FATAL_ERROR "SOURCE_ROOT is not set")
endif()
if(NOT LAYERS)
    set(LAYERS tracking report)
endif()
if(NOT FORBIDDEN)
    set(FORBIDDEN shell)
endif()

set(violations "")
foreach(layer IN LISTS LAYERS)
    file(GLOB_RECURSE sources "${SOURCE_ROOT}/${layer}/*.h" "${SOURCE_ROOT}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            # The folder may stand first or after any relative part ("../shell/").
            if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?${FORBIDDEN}/")
                file(RELATIVE_PATH name "${SOURCE_ROOT}" "${source}")
                string(STRIP "${line}" line)
                string(APPEND violations "\n  ${name}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "${FORBIDDEN}/ headers included from ${LAYERS}:${violations}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()

# The Windows side of the platform headers. It uses no Qt, so it is built
# and tested with mingw-w64 under Wine as well as in the whole Windows build.
set(ZELMORA_WINDOWS_PLATFORM_SOURCES
    ${PROJECT_SOURCE_DIR}/src/common/codepage_win.cpp
    ${PROJECT_SOURCE_DIR}/src/common/ownexecutable_win.cpp
    ${PROJECT_SOURCE_DIR}/src/common/ownversion_win.cpp
    ${PROJECT_SOURCE_DIR}/src/common/uppercase_win.cpp
    ${PROJECT_SOURCE_DIR}/src/app/desktopshortcut_win.cpp
    ${PROJECT_SOURCE_DIR}/src/update/replacementscript_win.cpp
    ${PROJECT_SOURCE_DIR}/src/update/updatelock_win.cpp
)

# The Windows headers' settings and system libraries, for a target that
# compiles some of the *_win.cpp files (each folder's library its own).
function(zelmora_windows_system target)
    target_compile_definitions(${target} PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
    target_link_libraries(${target} PUBLIC version ole32 uuid shell32 advapi32 user32)
endfunction()

# The whole platform layer in one target (the Wine tests).
function(zelmora_windows_platform target)
    target_sources(${target} PRIVATE ${ZELMORA_WINDOWS_PLATFORM_SOURCES})
    zelmora_windows_system(${target})
endfunction()

# Writes a version resource for an executable of the given version text:
# FILEVERSION from its first four numeric fields, "FileVersion" the text itself.
function(zelmora_version_resource output version)
    string(REPLACE "." ";" fields "${version}")
    set(numbers)
    foreach(field IN LISTS fields)
        list(LENGTH numbers count)
        if(count LESS 4)
            if(NOT field MATCHES "^[0-9]+$")
                set(field 0)
            endif()
            list(APPEND numbers ${field})
        endif()
    endforeach()
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        math(EXPR count "${count} + 1")
    endwhile()
    string(REPLACE ";" "," ZELMORA_VERSION_COMMAS "${numbers}")
    set(ZELMORA_VERSION "${version}")
    configure_file(${PROJECT_SOURCE_DIR}/src/app/zelmora.rc.in ${output} @ONLY)
endfunction()

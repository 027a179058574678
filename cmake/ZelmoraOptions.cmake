# One interface target carries the language level, the warnings and the
# sanitizer flags; every target of the project links it.
add_library(zelmora_options INTERFACE)
target_compile_features(zelmora_options INTERFACE cxx_std_20)
if(MSVC)
    # Sources are UTF-8 (the Russian texts); /Zc:__cplusplus for Qt.
    target_compile_options(zelmora_options INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus)
else()
    target_compile_options(zelmora_options INTERFACE -Wall -Wextra -Wpedantic)
endif()
target_compile_definitions(zelmora_options INTERFACE
    QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(ZELMORA_WERROR)
    if(MSVC)
        target_compile_options(zelmora_options INTERFACE /WX)
    else()
        target_compile_options(zelmora_options INTERFACE -Werror)
    endif()
endif()
if(ZELMORA_SANITIZE)
    target_compile_options(zelmora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(zelmora_options INTERFACE -fsanitize=address,undefined)
    if(ZELMORA_FUZZ)
        target_compile_options(zelmora_options INTERFACE -fsanitize=fuzzer-no-link)
    endif()
endif()

# Registers one QtTest executable as a CTest test.
#   zelmora_add_test(NAME test_x SOURCES a.cpp LIBS zelmora_tracking [LABELS gui] [ENVIRONMENT K=V ...] [TIMEOUT s]
#                    [OWN_DISPLAY])
# OWN_DISPLAY runs the test on an X server of its own: a test that types with
# xdotool types into whichever window has the focus, and on a shared display
# another test's window may take it.
# Tests labelled gui (WebEngine, printing, end to end) are built only when
# ZELMORA_GUI_TESTS is on, so the sanitizer build leaves them out.
function(zelmora_add_test)
    cmake_parse_arguments(T "OWN_DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if("gui" IN_LIST T_LABELS AND NOT ZELMORA_GUI_TESTS)
        return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE zelmora_options Qt6::Test ${T_LIBS})
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    if(T_OWN_DISPLAY)
        add_test(NAME ${T_NAME} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${T_NAME}>)
        # xvfb-run -a picks a free display number by looking: two starting at
        # once may pick the same one.
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK own_display)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(env QT_QPA_PLATFORM=offscreen ${T_ENVIRONMENT})
    if(ZELMORA_SANITIZE)
        # Leak checking for the core; the widget and WebEngine stacks keep
        # process-lifetime caches that LeakSanitizer would report.
        set(leaks 1)
        foreach(lib IN LISTS T_LIBS)
            if(lib MATCHES "gui|shell")
                set(leaks 0)
            endif()
        endforeach()
        list(APPEND env "ASAN_OPTIONS=detect_leaks=${leaks}:abort_on_error=0:strict_string_checks=1"
                        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# Puts a program or module into the application folder: installed into
# ZELMORA_PROGRAM_DIR, and packed beside the executable into the portable
# archive. One call per target.
function(zelmora_app_folder target)
    install(TARGETS ${target}
        RUNTIME DESTINATION ${ZELMORA_PROGRAM_DIR}
        LIBRARY DESTINATION ${ZELMORA_PROGRAM_DIR})
    set_property(GLOBAL APPEND PROPERTY ZELMORA_APP_FOLDER_TARGETS ${target})
endfunction()

# Installation, the Debian package and the portable archive. Configure with
# -DZELMORA_PACKAGE=ON; the package: build zelmora and zelmora_package_files,
# then run cpack -G DEB; the archive: build zelmora_portable_archive.
#
# The application folder is lib/zelmora under the prefix: the executable, the
# modules it loads and the marker that makes it run in the installed mode;
# bin/zelmora is a link to the executable. Desktop entry, icons, AppStream
# metainfo and manual page go where a desktop finds them.

set(ZELMORA_PACKAGE_MAINTAINER "Zelmora developers <dev@zelmora.org>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${staged})

# Only the programs the package needs: the test suite is not built for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The application folder (src/CMakeLists.txt fills it) with the marker of the
# installed mode, and the command in bin.
if(ZELMORA_PROGRAM_DIR STREQUAL "bin")
    message(FATAL_ERROR "the package keeps the application folder out of bin")
endif()
install(FILES ${packaging}/zelmora.installed DESTINATION ${ZELMORA_PROGRAM_DIR})
file(CREATE_LINK ../${ZELMORA_PROGRAM_DIR}/zelmora ${staged}/zelmora SYMBOLIC)
install(FILES ${staged}/zelmora DESTINATION bin)

install(FILES ${packaging}/zelmora.desktop DESTINATION share/applications)

# The timer that refreshes the watch list without a window; the package does
# not enable it, the user does (systemctl --user enable --now zelmora-refresh.timer).
install(FILES ${packaging}/zelmora-refresh.service ${packaging}/zelmora-refresh.timer
        DESTINATION lib/systemd/user)

# The release date in the metainfo and changelog follows SOURCE_DATE_EPOCH
# when it is set, so the same sources give the same package.
string(TIMESTAMP ZELMORA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ZELMORA_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging}/org.zelmora.zelmora.metainfo.xml.in
               ${staged}/org.zelmora.zelmora.metainfo.xml @ONLY)
install(FILES ${staged}/org.zelmora.zelmora.metainfo.xml DESTINATION share/metainfo)

# Icons: the drawing itself and PNG renderings for desktops that want them.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon ${PROJECT_SOURCE_DIR}/resources/icons/zelmora.svg)
install(FILES ${icon} DESTINATION share/icons/hicolor/scalable/apps)
set(generated)
foreach(size 16 24 32 48 64 128 256)
    set(png ${staged}/icons/${size}/zelmora.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon}
        DEPENDS ${icon} VERBATIM)
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
    list(APPEND generated ${png})
endforeach()

# Debian wants the manual page and the changelog compressed, without a time stamp.
find_program(GZIP gzip REQUIRED)
configure_file(${packaging}/changelog.in ${staged}/changelog @ONLY)
foreach(file IN ITEMS ${packaging}/zelmora.1 ${staged}/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${staged}/${name}.gz
        COMMAND ${GZIP} -9 -n -c ${file} > ${staged}/${name}.gz
        DEPENDS ${file} VERBATIM)
    list(APPEND generated ${staged}/${name}.gz)
endforeach()
install(FILES ${staged}/zelmora.1.gz DESTINATION share/man/man1)
install(FILES ${staged}/changelog.gz ${packaging}/copyright DESTINATION share/doc/zelmora)

add_custom_target(zelmora_package_files ALL DEPENDS ${generated})

# The portable archive: the application folder as the update site publishes
# it, without the marker, so it runs in the portable mode.
set(archive zelmora-${ZELMORA_VERSION}-linux-x86_64)
get_property(app_targets GLOBAL PROPERTY ZELMORA_APP_FOLDER_TARGETS)
set(copy_app_files)
foreach(target IN LISTS app_targets)
    list(APPEND copy_app_files
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${staged}/${archive}/
        COMMAND ${CMAKE_STRIP} --strip-unneeded ${staged}/${archive}/$<TARGET_FILE_NAME:${target}>)
endforeach()
add_custom_target(zelmora_portable_archive
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${staged}/${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/${archive}
    ${copy_app_files}
    COMMAND ${CMAKE_COMMAND} -E tar czf ${PROJECT_BINARY_DIR}/${archive}.tar.gz ${archive}
    WORKING_DIRECTORY ${staged}
    DEPENDS ${app_targets}
    BYPRODUCTS ${PROJECT_BINARY_DIR}/${archive}.tar.gz
    VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelmora)
set(CPACK_PACKAGE_VERSION ${ZELMORA_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelmora developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZELMORA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tracking of registered items of the Russian Post
Type the tracking number of a registered postal item, 13 characters for an
international item or 14 for a domestic one, and press Enter: Zelmora asks
the Russian Post tracking service, shows the item's history with the postal
rates as a report and prints it on the default printer. It keeps the last ten
numbers searched, and keeps a watch list of named items that it refreshes
through the tracking API, with desktop notices, an archive, CSV import and
export, and commands for scripts and a systemd user timer. Its texts are in
Russian.")
# The libraries the executable links come from dpkg-shlibdeps; these are what
# it loads at run time: the HTML engine's helper process, the SVG plugins,
# the keyring library QtKeychain opens to keep the password and Qt SQL's
# SQLite driver, which holds the watch list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, libqt6svg6, libsecret-1-0, libqt6sql6-sqlite")
# The condensed face the window's fixed layout was drawn for, a keyring
# service for the library to talk to, and Qt SQL's PostgreSQL driver for a
# watch list shared on a server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra, gnome-keyring | kwalletmanager, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

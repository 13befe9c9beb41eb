# Installing Quorvia like a Linux tool, and its Debian package.
#
# `cmake --install` puts quorvia and quorvia-batch into bin/, with the manual
# pages and the bash completion (made at build time from the option table that
# also feeds --help), the desktop entry and the icon, and the example that an
# installed program copies into the user's data folder on first use. CPack makes
# the Debian package from the same rules (scripts/package.sh).
include(GNUInstallDirs)

# The installed program finds its data folder from its own bin folder.
file(RELATIVE_PATH QUORVIA_SHARE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/quorvia)
set_property(SOURCE src/job/AppFolders.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QUORVIA_SHARE_FROM_BIN="${QUORVIA_SHARE_FROM_BIN}")

set(QUORVIA_FILES ${CMAKE_BINARY_DIR}/install-files)
file(MAKE_DIRECTORY ${QUORVIA_FILES})

# Manual pages and completion from the option table.
add_executable(quorvia-make-docs tools/make_docs.cpp)
target_link_libraries(quorvia-make-docs PRIVATE quorvia_cli)
target_compile_definitions(quorvia-make-docs PRIVATE QUORVIA_VERSION="${PROJECT_VERSION}")
set_target_properties(quorvia-make-docs PROPERTIES AUTOMOC OFF)

set(install_files)
foreach(doc batch window)
  set(page ${QUORVIA_FILES}/quorvia-${doc}.1)
  if(doc STREQUAL "window")
    set(page ${QUORVIA_FILES}/quorvia.1)
  endif()
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND quorvia-make-docs man-${doc} ${page}
    COMMAND gzip -9nc ${page} > ${page}.gz
    DEPENDS quorvia-make-docs
    COMMENT "Making the manual page ${page}")
  list(APPEND install_files ${page}.gz)
endforeach()
add_custom_command(OUTPUT ${QUORVIA_FILES}/quorvia-batch.bash
  COMMAND quorvia-make-docs bash-completion ${QUORVIA_FILES}/quorvia-batch.bash
  DEPENDS quorvia-make-docs
  COMMENT "Making the bash completion of quorvia-batch")
list(APPEND install_files ${QUORVIA_FILES}/quorvia-batch.bash)

# The example an installed program copies on first use, made by the same tool
# as the build folder's.
add_custom_command(OUTPUT ${QUORVIA_FILES}/example.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUORVIA_FILES}/example
  COMMAND quorvia-make-example ${QUORVIA_FILES}/example
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVIA_FILES}/example.stamp
  DEPENDS quorvia-make-example
  COMMENT "Making the example to install")
list(APPEND install_files ${QUORVIA_FILES}/example.stamp)

# The changelog of the package, with the version of this file's project.
configure_file(data/changelog.in ${QUORVIA_FILES}/changelog @ONLY)
add_custom_command(OUTPUT ${QUORVIA_FILES}/changelog.gz
  COMMAND gzip -9nc ${QUORVIA_FILES}/changelog > ${QUORVIA_FILES}/changelog.gz
  DEPENDS ${QUORVIA_FILES}/changelog)
list(APPEND install_files ${QUORVIA_FILES}/changelog.gz)

# The icon's 256-pixel picture, drawn from the SVG.
find_program(RSVG_CONVERT rsvg-convert)
if(TARGET quorvia)
  if(RSVG_CONVERT)
    add_custom_command(OUTPUT ${QUORVIA_FILES}/quorvia.png
      COMMAND ${RSVG_CONVERT} -w 256 -h 256 ${CMAKE_SOURCE_DIR}/data/quorvia.svg
              -o ${QUORVIA_FILES}/quorvia.png
      DEPENDS ${CMAKE_SOURCE_DIR}/data/quorvia.svg
      COMMENT "Drawing the 256-pixel icon")
    list(APPEND install_files ${QUORVIA_FILES}/quorvia.png)
  else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): only the SVG icon is installed")
  endif()
endif()

add_custom_target(quorvia-install-files ALL DEPENDS ${install_files})

# What goes where.
set(QUORVIA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvia)
install(TARGETS quorvia-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVIA_FILES}/quorvia-batch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVIA_FILES}/quorvia-batch.bash RENAME quorvia-batch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(DIRECTORY ${QUORVIA_FILES}/example/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvia/example)
install(FILES data/copyright DESTINATION ${QUORVIA_DOC_DIR})
install(FILES ${QUORVIA_FILES}/changelog.gz DESTINATION ${QUORVIA_DOC_DIR})
if(TARGET quorvia)
  install(TARGETS quorvia RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QUORVIA_FILES}/quorvia.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES data/quorvia.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/quorvia.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  if(RSVG_CONVERT)
    install(FILES ${QUORVIA_FILES}/quorvia.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  endif()
endif()

# The Debian package: dependencies from dpkg-shlibdeps, version from project().
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvia developers <quorvia@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch resizer that stamps a logo into every JPEG of a folder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorvia brings every JPEG photograph of a folder to one target size, stamps
a logo into each (colour key, translucency, chosen corner) and writes them
at a chosen JPEG quality into another folder, reporting every step.

It has a window (quorvia, Qt 6) and a command-line front end
(quorvia-batch) over one batch engine built on libjpeg-turbo.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time, which dpkg-shlibdeps cannot see; the
# window needs one, the command line does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

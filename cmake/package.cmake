# A Debian package of the installed files, made in the build folder with
#
#   cpack -G DEB
#
# quilmar_VERSION_ARCH.deb: /usr/bin/quilmar, the manual page, the table in
# /usr/share/quilmar, the example in /usr/share/doc/quilmar/examples, and the
# package's copyright and changelog in /usr/share/doc/quilmar. tools/build_deb.sh
# builds the program for it with the distribution's hardening flags.

set(QUILMAR_DEB_DOC_DIR ${CMAKE_INSTALL_DOCDIR})

# Debian wants the manual page and the changelog compressed with gzip -9n.
find_program(QUILMAR_GZIP gzip)
set(QUILMAR_DEB_STAGE ${PROJECT_BINARY_DIR}/deb-files)
if(QUILMAR_GZIP)
  add_custom_command(
    OUTPUT ${QUILMAR_DEB_STAGE}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILMAR_DEB_STAGE}
    COMMAND ${QUILMAR_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
            > ${QUILMAR_DEB_STAGE}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
    VERBATIM)
  add_custom_command(
    OUTPUT ${QUILMAR_DEB_STAGE}/quilmar.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILMAR_DEB_STAGE}
    COMMAND ${QUILMAR_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/quilmar.1 > ${QUILMAR_DEB_STAGE}/quilmar.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/quilmar.1
    VERBATIM)
  add_custom_target(quilmar_deb_files ALL
                    DEPENDS ${QUILMAR_DEB_STAGE}/changelog.gz ${QUILMAR_DEB_STAGE}/quilmar.1.gz)
  install(FILES ${QUILMAR_DEB_STAGE}/quilmar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${QUILMAR_DEB_STAGE}/changelog.gz DESTINATION ${QUILMAR_DEB_DOC_DIR}
          COMPONENT deb EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${QUILMAR_DEB_DOC_DIR}
        COMPONENT deb EXCLUDE_FROM_ALL)

# Stripped as Debian strips: also without the compilers' notes in .comment.
if(CMAKE_STRIP)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quilmar\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT deb EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the quilmar developers")
set(CPACK_PACKAGE_CONTACT "quilmar developers <quilmar@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Chinese text files from GB2312 to Big5")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A console program for the terminal that converts Chinese text files from\n"
    "the GB double-byte code into Big5 through a reference table file,\n"
    "GB-BIG5.TAB. The jobs come from a job list file, QUILMAR.FIL, or from a\n"
    "dialog on the terminal. The table is installed in /usr/share/quilmar,\n"
    "a worked example in /usr/share/doc/quilmar/examples.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
find_program(QUILMAR_SHLIBDEPS dpkg-shlibdeps)
if(QUILMAR_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the C library, the one shared library the program uses,
  # is named by hand.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
set(CPACK_SET_DESTDIR OFF)
# The program and its files, and the package's own documents; the manual
# page in its compressed form only.
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)

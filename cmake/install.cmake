# Install rules: the program, its manual page, the bundled reference table in
# share/quilmar/, and the worked example (job list and GB2312 texts) where
# Debian keeps examples.
#
#   cmake --install build --prefix DIR
#     DIR/bin/quilmar
#     DIR/share/man/man1/quilmar.1
#     DIR/share/quilmar/GB-BIG5.TAB
#     DIR/share/doc/quilmar/examples/QUILMAR.FIL and the example texts
#
# The Debian package (debian/) installs through these rules as well.

include(GNUInstallDirs)

install(TARGETS quilmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/quilmar.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)

file(GLOB QUILMAR_EXAMPLE_TEXTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.TXT)
install(FILES ${PROJECT_SOURCE_DIR}/examples/GB-BIG5.TAB DESTINATION ${CMAKE_INSTALL_DATADIR}/quilmar)
install(FILES ${PROJECT_SOURCE_DIR}/examples/QUILMAR.FIL ${QUILMAR_EXAMPLE_TEXTS}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

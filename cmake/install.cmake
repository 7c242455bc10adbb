# Install rules: the program, its manual page, and the bundled reference table
# with the worked example (job list and GB2312 texts) in share/quilmar/.
#
#   cmake --install build --prefix DIR
#     DIR/bin/quilmar
#     DIR/share/man/man1/quilmar.1
#     DIR/share/quilmar/GB-BIG5.TAB, QUILMAR.FIL and the example texts

include(GNUInstallDirs)

install(TARGETS quilmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/quilmar.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)

file(GLOB QUILMAR_EXAMPLE_TEXTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.TXT)
install(FILES
          ${PROJECT_SOURCE_DIR}/examples/GB-BIG5.TAB
          ${PROJECT_SOURCE_DIR}/examples/QUILMAR.FIL
          ${QUILMAR_EXAMPLE_TEXTS}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quilmar)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

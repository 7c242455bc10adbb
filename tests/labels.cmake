# Run by ctest after the tests of the test programs are discovered: gives
# every test the labels its source asks for, besides its program's own label
# (unit or e2e). See tests/CMakeLists.txt for the markers and the labels.
#
# Set by the including file: QUILMAR_LABEL_PROGRAMS, a list of pairs "program
# label", and for each program QUILMAR_LABEL_SOURCES_<program>, its sources.
# The discovered tests of a program are in <program>_TESTS.

# The labels that the sources of one program ask for, as variables
# _quilmar_labels_<Suite>.<Name>.
function(quilmar_read_labels sources)
  foreach(source IN LISTS sources)
    file(READ "${source}" text)
    set(file_labels "")
    if(text MATCHES "#include \"support/tmux_session.h\"")
      list(APPEND file_labels needs-tmux)
    endif()
    string(REGEX MATCHALL "// ctest-file-labels:[ a-z0-9-]*" file_markers "${text}")
    foreach(marker IN LISTS file_markers)
      string(REGEX REPLACE "^// ctest-file-labels: *" "" marker "${marker}")
      string(REGEX REPLACE " +" ";" marker "${marker}")
      list(APPEND file_labels ${marker})
    endforeach()
    # A marker applies to the test defined next.
    string(REGEX MATCHALL
           "// ctest-labels:[ a-z0-9-]*|TEST(_F|_P)?\\([ \n]*[A-Za-z0-9_]+,[ \n]*[A-Za-z0-9_]+"
           items "${text}")
    set(pending "")
    foreach(item IN LISTS items)
      if(item MATCHES "^// ctest-labels: *(.*)$")
        string(REGEX REPLACE " +" ";" marker "${CMAKE_MATCH_1}")
        list(APPEND pending ${marker})
      elseif(item MATCHES "\\([ \n]*([A-Za-z0-9_]+),[ \n]*([A-Za-z0-9_]+)$")
        # A test defined twice (under #if and #else) has the labels of both.
        set(key "_quilmar_labels_${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
        set(labels ${${key}} ${file_labels} ${pending})
        if(labels)
          list(REMOVE_DUPLICATES labels)
          set("${key}" "${labels}")
          set("${key}" "${labels}" PARENT_SCOPE)
        endif()
        set(pending "")
      endif()
    endforeach()
  endforeach()
endfunction()

set(_quilmar_pairs ${QUILMAR_LABEL_PROGRAMS})
while(_quilmar_pairs)
  list(POP_FRONT _quilmar_pairs _quilmar_program _quilmar_base)
  quilmar_read_labels("${QUILMAR_LABEL_SOURCES_${_quilmar_program}}")
  foreach(_quilmar_test IN LISTS ${_quilmar_program}_TESTS)
    # Suite.Name, or Instance/Suite.Name/Case for a parameterised test.
    if(_quilmar_test MATCHES "^([^./]*/)?([^./]+)\\.([^/]+)")
      set(_quilmar_key "_quilmar_labels_${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      if(DEFINED "${_quilmar_key}")
        set_tests_properties("${_quilmar_test}" PROPERTIES
                             LABELS "${_quilmar_base};${${_quilmar_key}}")
      endif()
    endif()
  endforeach()
endwhile()

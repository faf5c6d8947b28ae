# Private CUPS scheduler for tests. The fixture "cups" (tests/cups) starts it
# in KORVELANE_CUPS_DIR before the first test that needs it and stops it after
# the last one.
#
# Plain tests:       korvelane_use_cups(test_name...)
# GoogleTest tests:  gtest_discover_tests(target)
#                    korvelane_use_cups(DISCOVERED target...)
#
# The second form sets the properties at test time on every test that
# gtest_discover_tests found, since their names are known only then.
include_guard(GLOBAL)

set(KORVELANE_CUPS_DIR ${CMAKE_BINARY_DIR}/cups-test)
set(KORVELANE_CUPS_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts/cups)
set(KORVELANE_CUPS_ENVIRONMENT
  "CUPS_SERVER=${KORVELANE_CUPS_DIR}/cups.sock"
  "KORVELANE_CUPS_DIR=${KORVELANE_CUPS_DIR}"
  "HOME=${KORVELANE_CUPS_DIR}/home")
# A destination named in the caller's environment would override the default.
set(KORVELANE_CUPS_ENVIRONMENT_MODIFICATION "LPDEST=unset:" "PRINTER=unset:")

function(korvelane_use_cups)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "DISCOVERED")
  if(arg_UNPARSED_ARGUMENTS)
    set_tests_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES
      FIXTURES_REQUIRED cups
      RESOURCE_LOCK cups
      ENVIRONMENT "${KORVELANE_CUPS_ENVIRONMENT}"
      ENVIRONMENT_MODIFICATION "${KORVELANE_CUPS_ENVIRONMENT_MODIFICATION}")
  endif()
  foreach(target IN LISTS arg_DISCOVERED)
    # gtest_discover_tests keeps the names it found in <target>_TESTS.
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_cups.cmake)
    file(WRITE ${file}
      "foreach(test IN LISTS ${target}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES\n"
      "    FIXTURES_REQUIRED cups\n"
      "    RESOURCE_LOCK cups\n"
      "    ENVIRONMENT [==[${KORVELANE_CUPS_ENVIRONMENT}]==]\n"
      "    ENVIRONMENT_MODIFICATION [==[${KORVELANE_CUPS_ENVIRONMENT_MODIFICATION}]==])\n"
      "endforeach()\n")
    # Included after the file of gtest_discover_tests, which defines the names.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endforeach()
endfunction()

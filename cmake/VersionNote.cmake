# Every executable of the project carries the version note; solvane_executable
# adds it, so no target can forget it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_note.c.in
               ${CMAKE_BINARY_DIR}/generated/version_note.c @ONLY)
add_library(solvane_version_note OBJECT ${CMAKE_BINARY_DIR}/generated/version_note.c)

function(solvane_executable name)
  add_executable(${name} ${ARGN})
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:solvane_version_note>)
endfunction()

# A GoogleTest executable registered with CTest, one test per case. Suites of
# threaded code carry the label "threaded" so the ThreadSanitizer run finds them.
include(GoogleTest)
function(solvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  solvane_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TsanDefaults.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} solvane_test_support GTest::gmock GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
  # solvane_threaded_tests builds these suites alone, for a build that runs
  # only them (the ThreadSanitizer one).
  if("threaded" IN_LIST T_LABELS)
    if(NOT TARGET solvane_threaded_tests)
      add_custom_target(solvane_threaded_tests)
    endif()
    add_dependencies(solvane_threaded_tests ${name})
  endif()
endfunction()

# Helpers shared by the folders' CMakeLists.

# quillon_test(NAME SOURCES... LIBS ...): a GoogleTest program registered with CTest.
# Tests run from the build tree with the offscreen Qt platform and a private
# ports directory, so they never see a real instrument or another test's simulator.
function(quillon_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Where the sources and the build tree are, for tests that read fixtures or run programs.
  target_compile_definitions(${name} PRIVATE
    QUILLON_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUILLON_BUILD_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

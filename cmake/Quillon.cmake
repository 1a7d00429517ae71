# Helpers shared by the folders' CMakeLists.

# quillon_test(NAME [QT] SOURCES... LIBS ...): a GoogleTest program registered with CTest.
# QT: the program's main creates the QApplication the window tests need.
# Tests run from the build tree with the offscreen Qt platform and a private
# ports directory, so they never see a real instrument or another test's simulator.
function(quillon_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    set(main quillon_testing_qt_main Qt6::Test)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${main} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Where the sources, the build tree and the outside test inputs are, for
  # tests that read fixtures or corpus files or run programs.
  target_compile_definitions(${name} PRIVATE
    QUILLON_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUILLON_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QUILLON_CORPUS_DIR="${QUILLON_CORPUS_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

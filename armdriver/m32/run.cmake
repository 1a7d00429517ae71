# Configures, builds and runs the -m32 project: cmake -DSOURCE=... -DBINARY=... -P run.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the 32-bit driver failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 2 RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the 32-bit driver failed")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BINARY} --output-on-failure RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the 32-bit host-interface tests failed")
endif()

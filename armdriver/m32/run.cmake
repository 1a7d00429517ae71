# Configures the tree's 32-bit build (cmake/m32.cmake), builds the driver's
# targets in it and runs their host-interface tests:
#   cmake -DSOURCE=<tree> -DBINARY=... [-DEMULATE=ON] -P run.cmake
# The test programs run natively where the kernel runs 32-bit programs, else
# under user-mode emulation (qemu-i386). EMULATE=ON, or QUILLON_M32_EMULATE=1 in
# the environment, takes the emulator even where the kernel could run them.
# A folder configured from another source (the driver's former project of its own) starts afresh.
if(EXISTS ${BINARY}/CMakeCache.txt)
  file(STRINGS ${BINARY}/CMakeCache.txt home REGEX "^CMAKE_HOME_DIRECTORY:")
  if(NOT home STREQUAL "CMAKE_HOME_DIRECTORY:INTERNAL=${SOURCE}")
    file(REMOVE_RECURSE ${BINARY})
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                        -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/m32.cmake -DQUILLON_WITH_UI=OFF
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the 32-bit driver failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 2 --target m32_probe armdriver_m32_tests
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the 32-bit driver failed")
endif()

set(probe ${BINARY}/bin/m32_probe)
set(reason)
if(EMULATE OR "$ENV{QUILLON_M32_EMULATE}")
  set(reason "emulation asked for")
else()
  execute_process(COMMAND ${probe} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0" OR NOT out STREQUAL "32\n")
    set(reason "this kernel runs no 32-bit programs (${rc})")
  endif()
endif()

set(launcher)
if(reason)
  find_program(QEMU_I386 qemu-i386)
  if(NOT QEMU_I386)
    message(FATAL_ERROR "cannot run the 32-bit tests: ${reason}, and qemu-i386 (Debian package qemu-user) is missing")
  endif()
  # The emulator must itself run the probe as a 32-bit program before it is trusted with the tests.
  execute_process(COMMAND ${QEMU_I386} ${probe} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0" OR NOT out STREQUAL "32\n")
    message(FATAL_ERROR "${QEMU_I386} cannot run the 32-bit probe (${rc}): ${out}${err}")
  endif()
  set(launcher ${QEMU_I386})
  message(STATUS "32-bit tests run under ${QEMU_I386}: ${reason}")
else()
  message(STATUS "32-bit tests run natively")
endif()

execute_process(COMMAND ${launcher} ${BINARY}/bin/armdriver_m32_tests WORKING_DIRECTORY ${BINARY} RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "the 32-bit host-interface tests failed (${rc})")
endif()

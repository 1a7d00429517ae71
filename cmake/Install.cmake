# Installation (cmake --install) and the Debian package (cpack) of the suite.
#
# The programs find their data beside their own bin/ folder, so the suite
# installs as one tree, lib/quillon/ below the prefix: the programs and the
# ARM driver library in lib/quillon/bin/, the data folders beside it. The
# programs people start get links in bin/; they resolve their own path, so the
# folder rule still sees lib/quillon/bin/.

set(QUILLON_INSTALL_HOME lib/quillon)
set(QUILLON_PACKAGE_MAINTAINER "QUILLON developers <quillon@tarn-instruments.example>"
    CACHE STRING "the Maintainer field of the Debian package")

# Programs started from the menu or a terminal get a link in bin/; tvu is only
# ever started by the other programs from their own folder.
set(QUILLON_INSTALLED_PROGRAMS
    quillon quillon-la quillon-cli quillon-sim quill-host quill-gdbserver quillon-sign quillon-install tvu)
set(QUILLON_UNLINKED_PROGRAMS tvu)
# Folders the programs read beside their bin/ folder.
set(QUILLON_DATA_FOLDERS MODE JPG HELP FIRMWARE EP4CE15_V EP4CE15_VHD EP1C6_V EP1C6_VHD)

set(_quillon_expected)
foreach(program ${QUILLON_INSTALLED_PROGRAMS})
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${QUILLON_INSTALL_HOME}/bin)
  list(APPEND _quillon_expected ${QUILLON_INSTALL_HOME}/bin/${program})
  if(NOT program IN_LIST QUILLON_UNLINKED_PROGRAMS)
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(CREATE_LINK \"../${QUILLON_INSTALL_HOME}/bin/${program}\"
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" SYMBOLIC)")
    list(APPEND _quillon_expected "usr/bin/${program} -> ../${QUILLON_INSTALL_HOME}/bin/${program}")
  endif()
endforeach()
if(TARGET QUILL_ARM)
  # quill-host loads the driver from its own folder.
  install(TARGETS QUILL_ARM LIBRARY DESTINATION ${QUILLON_INSTALL_HOME}/bin)
  list(APPEND _quillon_expected ${QUILLON_INSTALL_HOME}/bin/libQUILL_ARM.so)
endif()

foreach(folder ${QUILLON_DATA_FOLDERS})
  install(DIRECTORY ${QUILLON_ROOT}/${folder} DESTINATION ${QUILLON_INSTALL_HOME} OPTIONAL)
endforeach()
if(TARGET panel_folders)
  foreach(folder HELP EP4CE15_V EP4CE15_VHD EP1C6_V EP1C6_VHD)
    list(APPEND _quillon_expected ${QUILLON_INSTALL_HOME}/${folder}/)
  endforeach()
endif()
if(TARGET panel_modes)
  list(APPEND _quillon_expected ${QUILLON_INSTALL_HOME}/MODE/M1.MOD ${QUILLON_INSTALL_HOME}/MODE/M26.MOD)
endif()
if(TARGET panel_pictures)
  list(APPEND _quillon_expected ${QUILLON_INSTALL_HOME}/JPG/NoImg.JPG)
endif()
if(TARGET instrument_images)
  list(APPEND _quillon_expected ${QUILLON_INSTALL_HOME}/FIRMWARE/FIRMWARE.BIN ${QUILLON_INSTALL_HOME}/FIRMWARE/LA.BIN
       ${QUILLON_INSTALL_HOME}/FIRMWARE/WG.BIN)
endif()

# The workbench on the desktop, and the instrument's serial port open to the
# user at the computer (the same rule file quillon-install writes).
if(TARGET quillon)
  install(FILES packaging/quillon.desktop DESTINATION share/applications)
  install(FILES packaging/quillon.svg DESTINATION share/icons/hicolor/scalable/apps)
  list(APPEND _quillon_expected usr/share/applications/quillon.desktop
       usr/share/icons/hicolor/scalable/apps/quillon.svg)
endif()
if(QUILLON_UDEV_RULE_FILE)
  install(FILES ${QUILLON_UDEV_RULE_FILE} DESTINATION lib/udev/rules.d)
  list(APPEND _quillon_expected usr/lib/udev/rules.d/70-quillon.rules)
endif()
install(FILES README.md DESTINATION share/doc/quillon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "${QUILLON_MAKER_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${QUILLON_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host software of the QUILLON FPGA/DSP/SOPC experiment box")
set(CPACK_PACKAGE_DESCRIPTION
    "The workbench (panel, FPGA programming, logic analyser and waveform generator), the ARM debug driver and its IDE stand-in, the simulated instrument, the command-line tools, the updater and the installer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# Libraries from the programs themselves; the desktop's opener and the ways to
# ask for administrator rights by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec | sudo, fonts-wqy-microhei, yosys, ghdl")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine, gdb-multiarch")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package's file list, checked by building it from this tree.
list(TRANSFORM _quillon_expected PREPEND "usr/" REGEX "^lib/")
string(REPLACE ";" "\n" _quillon_expected "${_quillon_expected}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/expected-files.txt "${_quillon_expected}\n")
find_program(QUILLON_DPKG_DEB dpkg-deb)
find_program(QUILLON_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILLON_DPKG_DEB AND QUILLON_DPKG_SHLIBDEPS)
  add_test(NAME package_deb
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSCRATCH=${CMAKE_BINARY_DIR}/packaging/scratch
            -DEXPECTED=${CMAKE_BINARY_DIR}/packaging/expected-files.txt
            -P ${PROJECT_SOURCE_DIR}/packaging/check_package.cmake)
  set_tests_properties(package_deb PROPERTIES TIMEOUT 600)
else()
  message(STATUS "no dpkg-deb/dpkg-shlibdeps (dpkg-dev): the package test is left out")
endif()

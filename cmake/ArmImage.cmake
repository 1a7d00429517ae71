# Cross-built images for the box's STM32F103 (Cortex-M3): firmwares, flash
# algorithms and test programs, compiled with Debian's gcc-arm-none-eabi and newlib.
#
# The compiler is looked up once per build tree. Without it the images are left
# out with one status line, and QUILLON_HAVE_ARM_GCC is OFF so that the tests
# which run these images can be left out as well.
include_guard(GLOBAL)

find_program(QUILLON_ARM_GCC arm-none-eabi-gcc DOC "cross compiler for the STM32 images")
find_program(QUILLON_ARM_OBJCOPY arm-none-eabi-objcopy DOC "image converter for the STM32 images")
if(QUILLON_ARM_GCC AND QUILLON_ARM_OBJCOPY)
  set(QUILLON_HAVE_ARM_GCC ON)
else()
  set(QUILLON_HAVE_ARM_GCC OFF)
  message(STATUS "ARM images (firmware, flash algorithms, ARM test programs) skipped: "
                 "arm-none-eabi-gcc not found; install gcc-arm-none-eabi and "
                 "libnewlib-arm-none-eabi (./cmake/install-deps.sh does)")
endif()

# Flags every image shares: the box's core, Thumb-2 only, sections that the
# linker may drop when unused.
set(QUILLON_ARM_CPU_FLAGS -mcpu=cortex-m3 -mthumb)
set(QUILLON_ARM_COMMON_FLAGS -Os -g -ffunction-sections -fdata-sections -Wall -Wextra -Werror)

# quillon_arm_image(<name>
#     SOURCES <.c/.S files>...
#     LINKER_SCRIPT <file>
#     [INCLUDE_DIRS <dirs>...] [DEFINES <NAME=value>...]
#     [COMPILE_OPTIONS <flags>...] [LINK_OPTIONS <flags>...] [LIBS <m c ...>]
#     [OUTPUT_DIR <dir>])
# builds <dir>/<name>.elf, .hex, .bin and .map (dir defaults to
# ${CMAKE_BINARY_DIR}/firmware) as the custom target <name>, part of "all".
# The target's properties ARM_IMAGE_ELF, ARM_IMAGE_HEX, ARM_IMAGE_BIN hold the
# paths, for $<TARGET_PROPERTY:<name>,ARM_IMAGE_ELF> in tests.
# Without the cross compiler it does nothing (check QUILLON_HAVE_ARM_GCC or
# if(TARGET <name>) before using the image).
function(quillon_arm_image name)
  cmake_parse_arguments(A "" "LINKER_SCRIPT;OUTPUT_DIR"
                        "SOURCES;INCLUDE_DIRS;DEFINES;COMPILE_OPTIONS;LINK_OPTIONS;LIBS" ${ARGN})
  if(NOT QUILLON_HAVE_ARM_GCC)
    return()
  endif()
  if(NOT A_SOURCES OR NOT A_LINKER_SCRIPT)
    message(FATAL_ERROR "quillon_arm_image(${name}): SOURCES and LINKER_SCRIPT are needed")
  endif()
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${CMAKE_BINARY_DIR}/firmware)
  endif()
  get_filename_component(script ${A_LINKER_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

  set(cflags ${QUILLON_ARM_CPU_FLAGS} ${QUILLON_ARM_COMMON_FLAGS} ${A_COMPILE_OPTIONS})
  foreach(dir ${A_INCLUDE_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND cflags -I${dir})
  endforeach()
  foreach(def ${A_DEFINES})
    list(APPEND cflags -D${def})
  endforeach()
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher ${CCACHE_PROGRAM})
  endif()

  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs)
  file(MAKE_DIRECTORY ${objdir} ${A_OUTPUT_DIR})
  set(objects "")
  foreach(src ${A_SOURCES})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REGEX REPLACE "[/.]" "_" stem ${rel})
    set(obj ${objdir}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${launcher} ${QUILLON_ARM_GCC} ${cflags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Cross-compiling ${rel}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(elf ${A_OUTPUT_DIR}/${name}.elf)
  set(hex ${A_OUTPUT_DIR}/${name}.hex)
  set(bin ${A_OUTPUT_DIR}/${name}.bin)
  set(map ${A_OUTPUT_DIR}/${name}.map)
  set(libs "")
  foreach(lib ${A_LIBS})
    list(APPEND libs -l${lib})
  endforeach()
  add_custom_command(OUTPUT ${elf} ${hex} ${bin}
    COMMAND ${QUILLON_ARM_GCC} ${QUILLON_ARM_CPU_FLAGS} -nostartfiles --specs=nano.specs
            -Wl,--gc-sections -Wl,-Map=${map} -T ${script} ${A_LINK_OPTIONS}
            ${objects} -Wl,--start-group ${libs} -lc -lgcc -Wl,--end-group -o ${elf}
    COMMAND ${QUILLON_ARM_OBJCOPY} -O ihex ${elf} ${hex}
    COMMAND ${QUILLON_ARM_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${objects} ${script}
    BYPRODUCTS ${map}
    COMMENT "Linking ARM image ${name}.elf"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${elf} ${hex} ${bin})
  set_target_properties(${name} PROPERTIES
    ARM_IMAGE_ELF ${elf} ARM_IMAGE_HEX ${hex} ARM_IMAGE_BIN ${bin})
endfunction()

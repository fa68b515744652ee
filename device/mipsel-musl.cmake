# The device build: a static MIPS32 (release 1) program over musl and the
# libraries device/device-bundle builds into VELMORA_DEVICE_PREFIX, with that
# script's compiler wrappers. The program is C++ without the C++ runtime
# library: no exceptions, no RTTI, linked by the C driver.
#
#   cmake -S . -B build-device/program -DCMAKE_TOOLCHAIN_FILE=device/mipsel-musl.cmake \
#         -DVELMORA_DEVICE_PREFIX=build-device/prefix -DVELMORA_TOOLS=OFF

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

if(NOT VELMORA_DEVICE_PREFIX)
  if(DEFINED ENV{VELMORA_DEVICE_PREFIX})
    set(VELMORA_DEVICE_PREFIX $ENV{VELMORA_DEVICE_PREFIX})
  else()
    get_filename_component(VELMORA_DEVICE_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build-device/prefix ABSOLUTE)
  endif()
endif()
get_filename_component(VELMORA_DEVICE_PREFIX ${VELMORA_DEVICE_PREFIX} ABSOLUTE)
set(VELMORA_DEVICE_PREFIX ${VELMORA_DEVICE_PREFIX} CACHE PATH "musl and the device libraries (device/device-bundle)")
# try_compile projects read this file again without the cache: pass it on.
set(ENV{VELMORA_DEVICE_PREFIX} ${VELMORA_DEVICE_PREFIX})
if(NOT EXISTS ${VELMORA_DEVICE_PREFIX}/bin/velmora-cc)
  message(FATAL_ERROR "No device libraries at ${VELMORA_DEVICE_PREFIX}: run device/device-bundle")
endif()

set(CMAKE_C_COMPILER ${VELMORA_DEVICE_PREFIX}/bin/velmora-cc)
set(CMAKE_CXX_COMPILER ${VELMORA_DEVICE_PREFIX}/bin/velmora-c++)
# The program's memcpy is our word copy, velmoraCopy (device/memcpy.S, which
# device-bundle assembles into the prefix): musl's generic one is not linked.
set(velmora_copy ${VELMORA_DEVICE_PREFIX}/lib/velmora-copy.o)
if(NOT EXISTS ${velmora_copy})
  message(FATAL_ERROR "No ${velmora_copy}: run device/device-bundle")
endif()
set(CMAKE_CXX_LINK_EXECUTABLE
    "${VELMORA_DEVICE_PREFIX}/bin/velmora-cc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> ${velmora_copy} -Wl,--defsym=memcpy=velmoraCopy -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--gc-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")

set(CMAKE_FIND_ROOT_PATH ${VELMORA_DEVICE_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files, and gives the libraries a
# static link needs.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} ${VELMORA_DEVICE_PREFIX}/lib/pkgconfig)
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments pkg-config gets first")

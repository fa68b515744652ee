# Cross build for the device: MIPS32 little-endian Linux, with Debian's
# mipsel-linux-gnu compilers (g++-mipsel-linux-gnu) and a sysroot of Debian's
# mipsel packages made by device/mips-sysroot. Programs and tests run on the
# build machine under qemu-mipsel (qemu-user).
#
#   device/mips-sysroot
#   cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE=device/mipsel-linux-gnu.cmake
#
# The sysroot is VELMORA_MIPS_SYSROOT (cache variable or environment
# variable), by default build-mips/sysroot like device/mips-sysroot's.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
# Debian's cross compilers, unless others are given (a device SDK's, with
# its sysroot as VELMORA_MIPS_SYSROOT).
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
endif()

if(NOT VELMORA_MIPS_SYSROOT)
  if(DEFINED ENV{VELMORA_MIPS_SYSROOT})
    set(VELMORA_MIPS_SYSROOT $ENV{VELMORA_MIPS_SYSROOT})
  else()
    get_filename_component(VELMORA_MIPS_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-mips/sysroot ABSOLUTE)
  endif()
endif()
get_filename_component(VELMORA_MIPS_SYSROOT ${VELMORA_MIPS_SYSROOT} ABSOLUTE)
set(VELMORA_MIPS_SYSROOT ${VELMORA_MIPS_SYSROOT} CACHE PATH "Sysroot of mipsel packages (device/mips-sysroot)")
# try_compile projects read this file again without the cache: pass it on.
set(ENV{VELMORA_MIPS_SYSROOT} ${VELMORA_MIPS_SYSROOT})
if(NOT EXISTS ${VELMORA_MIPS_SYSROOT}/usr/include/SDL/SDL.h)
  message(FATAL_ERROR "No mipsel sysroot at ${VELMORA_MIPS_SYSROOT}: run device/mips-sysroot first")
endif()

set(CMAKE_SYSROOT ${VELMORA_MIPS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${VELMORA_MIPS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's .pc files, and prefixes their paths
# with it (without that the include flags name the host's headers).
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} ${VELMORA_MIPS_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${VELMORA_MIPS_SYSROOT}/usr/lib/pkgconfig:${VELMORA_MIPS_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VELMORA_MIPS_SYSROOT})

# qemu-mipsel finds the dynamic loader and the libraries in the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel -L ${VELMORA_MIPS_SYSROOT})

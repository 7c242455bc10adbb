# A build for another Linux architecture with Debian's cross compilers:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake \
#         -DQUILMAR_TARGET=aarch64-linux-gnu [-DCMAKE_PREFIX_PATH=GTEST_PREFIX]
#
# QUILMAR_TARGET is the target triplet (i686-linux-gnu, aarch64-linux-gnu,
# s390x-linux-gnu, arm-linux-gnueabi, arm-linux-gnueabihf,
# powerpc64le-linux-gnu, mips64el-linux-gnuabi64, mipsel-linux-gnu): the
# compiler is QUILMAR_TARGET-g++ and its libraries are under
# /usr/QUILMAR_TARGET. With -DQUILMAR_CROSS_CLANG=clang++-16 that clang
# compiles instead, for the same target and with the same libraries.
# Programs that this machine cannot run itself are run by qemu-user
# (qemu-ARCH -L QUILMAR_QEMU_ROOT, by default /usr/QUILMAR_TARGET), which
# ctest and the end-to-end tests put in front of them; QUILMAR_EMULATOR in the
# cache holds those words. tools/cross_test.sh does all of it, GoogleTest
# included.

set(QUILMAR_TARGET "" CACHE STRING "Target triplet of the cross build")
if(NOT QUILMAR_TARGET)
  message(FATAL_ERROR "cross-linux.cmake needs -DQUILMAR_TARGET=TRIPLET")
endif()
set(QUILMAR_CROSS_CLANG "" CACHE STRING "clang++ to compile with instead of TRIPLET-g++")
set(QUILMAR_QEMU_ROOT "/usr/${QUILMAR_TARGET}" CACHE PATH
    "Root folder that qemu-user finds the target's libraries in")
# try_compile projects see them as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILMAR_TARGET QUILMAR_CROSS_CLANG
     QUILMAR_QEMU_ROOT)

string(REGEX REPLACE "-.*$" "" QUILMAR_TARGET_CPU "${QUILMAR_TARGET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUILMAR_TARGET_CPU})
if(QUILMAR_CROSS_CLANG)
  string(REPLACE "clang++" "clang" QUILMAR_CROSS_CLANG_C "${QUILMAR_CROSS_CLANG}")
  set(CMAKE_C_COMPILER ${QUILMAR_CROSS_CLANG_C})
  set(CMAKE_CXX_COMPILER ${QUILMAR_CROSS_CLANG})
  set(CMAKE_C_COMPILER_TARGET ${QUILMAR_TARGET})
  set(CMAKE_CXX_COMPILER_TARGET ${QUILMAR_TARGET})
else()
  set(CMAKE_C_COMPILER ${QUILMAR_TARGET}-gcc)
  set(CMAKE_CXX_COMPILER ${QUILMAR_TARGET}-g++)
endif()

# GCC on ARM notes every call whose argument passing changed in GCC 7.1; all
# of the build is made by one compiler, so that change cannot matter here.
if(QUILMAR_TARGET MATCHES "^arm" AND NOT QUILMAR_CROSS_CLANG
   AND NOT CMAKE_CXX_FLAGS_INIT MATCHES "-Wno-psabi")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
endif()

# Libraries and packages from the target's tree and the given prefixes only,
# never the build machine's own.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUILMAR_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A 32-bit x86 program runs on an x86_64 kernel as it is; the others need
# the emulator.
cmake_host_system_information(RESULT QUILMAR_BUILD_CPU QUERY OS_PLATFORM)
set(QUILMAR_NATIVE_TARGETS "x86_64:i386" "x86_64:i486" "x86_64:i586" "x86_64:i686")
if(NOT "${QUILMAR_BUILD_CPU}:${QUILMAR_TARGET_CPU}" IN_LIST QUILMAR_NATIVE_TARGETS
   AND NOT QUILMAR_BUILD_CPU STREQUAL QUILMAR_TARGET_CPU)
  set(QUILMAR_QEMU_CPU ${QUILMAR_TARGET_CPU})
  if(QUILMAR_QEMU_CPU MATCHES "^(i.86)$")
    set(QUILMAR_QEMU_CPU i386)
  elseif(QUILMAR_QEMU_CPU STREQUAL "powerpc64le")
    set(QUILMAR_QEMU_CPU ppc64le)
  endif()
  find_program(QUILMAR_QEMU NAMES qemu-${QUILMAR_QEMU_CPU} qemu-${QUILMAR_QEMU_CPU}-static)
  if(QUILMAR_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILMAR_QEMU} -L ${QUILMAR_QEMU_ROOT})
  endif()
endif()
set(QUILMAR_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL "")

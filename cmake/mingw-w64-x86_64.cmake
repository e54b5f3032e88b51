# Cross-build for Windows (x86_64) with mingw-w64. The -posix compilers are needed for std::thread; the runtime
# (libgcc, libstdc++, winpthread) is linked statically so the programs run without mingw's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVEX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVEX_MINGW_PREFIX}-windres)

# Libraries built for mingw outside the compiler's own tree (a Qt from tools/build-qt-mingw.sh) are found through
# CMAKE_PREFIX_PATH: every prefix named there is a search root too.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVEX_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
# A cross-built Qt runs its tools (moc, rcc, uic) from the build machine's Qt of the same version.
if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    file(GLOB host_info_dirs /usr/lib/*/cmake/Qt6HostInfo)
    if(host_info_dirs)
        list(GET host_info_dirs 0 host_info_dir)
        get_filename_component(QT_HOST_PATH_CMAKE_DIR ${host_info_dir} DIRECTORY)
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# -O2 as on Linux: at -O3 GCC 12 reports false -Wrestrict overlaps inside libstdc++'s string concatenation.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")

# Test programs run under Wine (64-bit only: 32-bit Wine is not available on the build machines).
find_program(TARVEX_WINE wine)
if(TARVEX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEX_WINE})
endif()

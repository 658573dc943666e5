# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain (posix threads variant, which
# std::thread and <filesystem> need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TB_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TB_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TB_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come only from the toolchain's sysroot and the prefixes given in
# CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TB_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run through Wine when one is installed: quietly, without desktop integration, and in the
# Wine prefix TB_WINEPREFIX where one is given (scripts/build-windows.sh gives its own), so that
# neither the build's test discovery nor ctest touches the user's ~/.wine.
find_program(TB_WINE NAMES wine64 wine)
if(TB_WINE)
    set(TB_WINE_ENV WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d)
    if(TB_WINEPREFIX)
        list(APPEND TB_WINE_ENV WINEPREFIX=${TB_WINEPREFIX})
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR env ${TB_WINE_ENV} ${TB_WINE})
endif()

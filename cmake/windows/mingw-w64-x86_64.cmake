# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads: the
# win32 thread model has no std::thread or std::mutex, and Qt needs both).
#
# VARNEL_WINDOWS_SDK_PREFIX names the Windows Qt prefix (scripts/windows/sdk.sh
# prints it); packages are searched there and in mingw's own root only, never
# among the host's Linux libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER /usr/bin/x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/x86_64-w64-mingw32-windres)

# try_compile() projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNEL_WINDOWS_SDK_PREFIX)
if(NOT VARNEL_WINDOWS_SDK_PREFIX AND DEFINED ENV{VARNEL_WINDOWS_SDK_PREFIX})
  set(VARNEL_WINDOWS_SDK_PREFIX "$ENV{VARNEL_WINDOWS_SDK_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(VARNEL_WINDOWS_SDK_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${VARNEL_WINDOWS_SDK_PREFIX}")
endif()
# Host programs (moc, uic, rcc come from QT_HOST_PATH); everything that is
# linked or included comes from the Windows roots.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run on Windows 10 and later: the wide-character APIs and the
# Vista-era ones they use (GetFileInformationByHandleEx, QueryFullProcessImageNameW).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

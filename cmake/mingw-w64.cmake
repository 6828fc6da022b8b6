# Cross-builds the program for 64-bit Windows with mingw-w64 against the
# Windows kit (scripts/build-windows-kit), as scripts/package-windows does:
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVELTRANE_WINDOWS_KIT="$(scripts/build-windows-kit)"
#
# Test programs run under Wine (tests/windows/wine-run.sh), so ctest works in
# the cross build as it does natively.
include(${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-kit/mingw-w64.cmake)

if(NOT VELTRANE_WINDOWS_KIT AND DEFINED ENV{VELTRANE_WINDOWS_KIT})
  set(VELTRANE_WINDOWS_KIT "$ENV{VELTRANE_WINDOWS_KIT}")
endif()
if(NOT VELTRANE_WINDOWS_KIT)
  message(FATAL_ERROR "Set VELTRANE_WINDOWS_KIT to the folder that scripts/build-windows-kit prints")
endif()
# Try-compile projects read this file again; they get the kit from the
# environment.
set(ENV{VELTRANE_WINDOWS_KIT} "${VELTRANE_WINDOWS_KIT}")

list(APPEND CMAKE_FIND_ROOT_PATH "${VELTRANE_WINDOWS_KIT}")
list(APPEND CMAKE_PREFIX_PATH "${VELTRANE_WINDOWS_KIT}")
# Debian's Qt of the same version runs moc, rcc and uic.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Where the DLLs that the programs need are found: the kit (Qt, OpenCV, OpenCC,
# the mingw runtime). The install rules and the Wine runs use it.
set(VELTRANE_RUNTIME_DLL_DIRS "${VELTRANE_WINDOWS_KIT}/bin")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh"
    --dlls "${VELTRANE_WINDOWS_KIT}/bin")

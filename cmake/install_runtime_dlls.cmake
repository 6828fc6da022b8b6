# Runs at install time (see VeltraneInstall.cmake): copies every DLL that the
# installed programs and plugins import, and what those import in turn, beside
# the programs. DLLs of the system are left out; any other DLL that cannot be
# found is an error, since the program would not start without it.
if(VELTRANE_OBJDUMP)  # a cross build: the imports are read with mingw's objdump
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${VELTRANE_OBJDUMP}")
endif()
set(system_dlls
  "^(api-ms-|ext-ms-)"
  "^(kernel32|kernelbase|ntdll|user32|gdi32|gdiplus|shell32|shlwapi|ole32|oleaut32|advapi32|comdlg32|comctl32)\\.dll$"
  "^(imm32|winmm|ws2_32|dwmapi|uxtheme|version|setupapi|msvcrt|ucrtbase|mpr|netapi32|userenv|wtsapi32)\\.dll$"
  "^(authz|rpcrt4|crypt32|bcrypt|secur32|iphlpapi|dnsapi|d3d9|d3d11|d3d12|dxgi|dwrite|d2d1|shcore|winspool\\.drv)(\\.dll)?$"
  "^(opengl32|glu32|psapi|dbghelp|cfgmgr32|powrprof|propsys|oleacc|uiautomationcore|wininet|winhttp|normaliz)\\.dll$")
set(dll_dirs ${VELTRANE_DLL_DIRS})
if(VELTRANE_OBJDUMP)
  # CMake looks for a PE import by its lower-case name, which on a Linux file
  # system misses Qt6Core.dll: a folder of lower-case links finds it, and the
  # DLL is installed under its own name.
  set(lower_dir "${VELTRANE_DLL_LINK_DIR}")
  file(REMOVE_RECURSE "${lower_dir}")
  file(MAKE_DIRECTORY "${lower_dir}")
  foreach(dir IN LISTS VELTRANE_DLL_DIRS)
    file(GLOB dir_dlls LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL")
    foreach(dll IN LISTS dir_dlls)
      get_filename_component(name "${dll}" NAME)
      string(TOLOWER "${name}" lower)
      if(NOT EXISTS "${lower_dir}/${lower}")
        file(CREATE_LINK "${dll}" "${lower_dir}/${lower}" SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  list(PREPEND dll_dirs "${lower_dir}")
endif()
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${VELTRANE_DLL_USERS}
  MODULES ${VELTRANE_DLL_MODULES}
  DIRECTORIES ${dll_dirs}
  PRE_EXCLUDE_REGEXES ${system_dlls}
  POST_EXCLUDE_REGEXES ".*[Ss][Yy][Ss][Tt][Ee][Mm]32/.*" ".*[Ss][Yy][Ss][Ww][Oo][Ww]64/.*"
  RESOLVED_DEPENDENCIES_VAR found
  UNRESOLVED_DEPENDENCIES_VAR missing
  CONFLICTING_DEPENDENCIES_PREFIX conflicting)
if(missing)
  message(FATAL_ERROR "DLLs that the programs need and that were not found in ${VELTRANE_DLL_DIRS}: ${missing}")
endif()
foreach(dll IN LISTS found)
  if(IS_SYMLINK "${dll}")
    file(READ_SYMLINK "${dll}" dll)
  endif()
  file(INSTALL "${dll}" DESTINATION "${CMAKE_INSTALL_PREFIX}" FOLLOW_SYMLINK_CHAIN)
endforeach()

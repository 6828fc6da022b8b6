# What a Windows user unpacks: veltrane.exe (and the practice board) with
# everything it needs beside it. The same rules lay out the zip of the mingw
# cross build (scripts/package-windows) and of the MSVC build (cpack), so the
# two cannot drift:
#
#   veltrane.exe, practice-board.exe      the programs
#   *.dll                                 every DLL they and the plugins import
#   platforms/, imageformats/, styles/    Qt's plugins, where Qt looks for them
#   t2s.json, TS*.ocd2                    OpenCC's t2s data, where the converter looks
#   img/                                  the icon and the guide pictures
#   models/                               the OCR models
#   translations/                         Qt's Chinese texts
#   docs/README.zh-CN.md, its pictures    the user guide (docs/使用说明.md), its
#                                         picture links resolving as in the source tree
#   THIRD-PARTY-NOTICES.txt, licenses/    what each component shipped is, its licence
#                                         and its source (licenses/vcpkg/: the vcpkg
#                                         ports' own copyright files, MSVC build)
#
# The Linux install carries the notices too, in share/doc/veltrane: every
# install holds at least ONNX Runtime and the OCR model (ocr/CMakeLists.txt).
if(WIN32)
  set(_notices_dir .)
else()
  include(GNUInstallDirs)
  set(_notices_dir "${CMAKE_INSTALL_DATADIR}/doc/veltrane")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt" DESTINATION "${_notices_dir}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/licenses/" DESTINATION "${_notices_dir}/licenses")
if(NOT WIN32 OR NOT TARGET veltrane)
  return()
endif()
if(VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
  file(GLOB _port_copyrights "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/share/*/copyright")
  foreach(file IN LISTS _port_copyrights)
    get_filename_component(port "${file}" DIRECTORY)
    get_filename_component(port "${port}" NAME)
    install(FILES "${file}" DESTINATION licenses/vcpkg RENAME "${port}.txt")
  endforeach()
endif()

# Qt's targets, its plugins among them, are seen only where Qt was found.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

install(TARGETS veltrane RUNTIME DESTINATION .)
set(_dll_users "$<TARGET_FILE:veltrane>")
if(TARGET practice-board)
  install(TARGETS practice-board RUNTIME DESTINATION .)
  list(APPEND _dll_users "$<TARGET_FILE:practice-board>")
endif()

install(DIRECTORY "${PROJECT_SOURCE_DIR}/img/" DESTINATION img FILES_MATCHING PATTERN "*.png" PATTERN "*.ico")

# The user guide and every picture it links to, each at its path in the source
# tree, so that the guide's relative links work inside the zip too. The
# pictures are read from the guide's links: a picture added to the guide comes
# along at the next configure. In the zip the guide has an ASCII name: cpack
# (libarchive) on Windows writes a zip entry's name in the system's code page,
# which cannot hold Chinese on most build machines, and on Linux it fails on
# such a name under the C locale.
set(_guide "${PROJECT_SOURCE_DIR}/docs/使用说明.md")
install(FILES "${_guide}" DESTINATION docs RENAME README.zh-CN.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_guide}")
file(READ "${_guide}" _guide_text)
# A link's target in parentheses; the bracket before it stays out of the
# match, since CMake's lists do not split inside brackets.
string(REGEX MATCHALL "\\([^()]+\\.png\\)" _guide_links "${_guide_text}")
foreach(link IN LISTS _guide_links)
  string(REGEX REPLACE "^\\((.+)\\)$" "\\1" picture "${link}")
  get_filename_component(picture "${picture}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}/docs")
  if(NOT EXISTS "${picture}")
    message(FATAL_ERROR "docs/使用说明.md shows ${link}, which is not in the source tree")
  endif()
  file(RELATIVE_PATH picture_in_tree "${PROJECT_SOURCE_DIR}" "${picture}")
  get_filename_component(folder "${picture_in_tree}" DIRECTORY)
  install(FILES "${picture}" DESTINATION "${folder}")
endforeach()

if(NOT VELTRANE_OPENCC_DATA_DIR)
  message(FATAL_ERROR "OpenCC's t2s.json was not found; the Windows install needs it")
endif()
install(FILES "${VELTRANE_OPENCC_DATA_DIR}/t2s.json" "${VELTRANE_OPENCC_DATA_DIR}/TSPhrases.ocd2"
              "${VELTRANE_OPENCC_DATA_DIR}/TSCharacters.ocd2" DESTINATION .)

# Qt's own Chinese texts, so that standard buttons read 确定, from Qt's
# translations folder (the Windows kit has Debian's there).
find_file(VELTRANE_QT_TRANSLATION qtbase_zh_CN.qm
  PATHS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(VELTRANE_QT_TRANSLATION)
  install(FILES "${VELTRANE_QT_TRANSLATION}" DESTINATION translations)
else()
  message(WARNING "Qt's qtbase_zh_CN.qm was not found: the install's standard buttons will read in English")
endif()

# Qt's plugins: the windows platform, the ico reader (the window icon) and the
# native widget style (named "modern" from Qt 6.7 on).
set(_plugins)
foreach(entry QWindowsIntegrationPlugin:platforms QICOPlugin:imageformats
              QWindowsVistaStylePlugin:styles QModernWindowsStylePlugin:styles)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 plugin)
  list(GET entry 1 folder)
  if(TARGET Qt6::${plugin})
    install(FILES "$<TARGET_FILE:Qt6::${plugin}>" DESTINATION ${folder})
    list(APPEND _plugins "$<TARGET_FILE:Qt6::${plugin}>")
  endif()
endforeach()
if(NOT TARGET Qt6::QWindowsIntegrationPlugin)
  message(FATAL_ERROR "Qt's windows platform plugin is missing; the program could not start")
endif()

# The DLLs: read from the programs' and plugins' imports, transitively, and
# looked up where the libraries lie; the system's own DLLs stay out.
set(_dll_dirs ${VELTRANE_RUNTIME_DLL_DIRS} "$<TARGET_FILE_DIR:Qt6::Core>" "$<TARGET_FILE_DIR:opencv_core>")
if(CMAKE_CROSSCOMPILING)
  find_program(VELTRANE_OBJDUMP NAMES ${VELTRANE_MINGW_TRIPLE}-objdump objdump REQUIRED)
endif()
install(CODE "
  set(VELTRANE_DLL_USERS \"${_dll_users}\")
  set(VELTRANE_DLL_MODULES \"${_plugins}\")
  set(VELTRANE_DLL_DIRS \"${_dll_dirs}\")
  set(VELTRANE_OBJDUMP \"${VELTRANE_OBJDUMP}\")
  set(VELTRANE_DLL_LINK_DIR \"${CMAKE_BINARY_DIR}/dll-names\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_runtime_dlls.cmake\")
")
if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
endif()

# cpack writes the zip: veltrane-<version>-windows-x64.zip holding one folder
# of the same name.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_FILE_NAME "veltrane-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_SOURCE_DIR}/dist")
include(CPack)

# What `cmake --install` puts under the prefix, in two components that the
# Debian packages follow (scripts/package.sh):
#   runtime: libkelos2.so.N and libkelos2_platform.so.N, the tools, their
#            manual pages, the licence;
#   dev:     the headers, the unversioned library links, kelos2.pc and
#            kelos2-platform.pc, the CMake package (find_package(kelos2
#            CONFIG): kelos2::kelos2 and kelos2::platform), the API
#            reference and the examples' sources.
# Every installed path is relative to the prefix, so that an install tree can
# be moved: the CMake package and the pkg-config files find the prefix from
# their own place (the pkg-config files of an install into /usr name /usr).
# A WebAssembly build (Emscripten) installs nothing: its programs are pages.
if(EMSCRIPTEN)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Set by scripts/package.sh: the install is for the Debian packages (prefix
# /usr, each package's licence as its copyright file, no run paths).
option(KELOS2_PACKAGING "Install for the Debian packages" OFF)

set(KELOS2_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelos2)

# Installed programs find the libraries beside them, wherever the tree lies.
file(RELATIVE_PATH kelos2_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(kelos2_install_rpath "$ORIGIN/${kelos2_bin_to_lib}")

install(TARGETS kelos2 EXPORT kelos2Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kelos2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/toolkit/kelos2.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# Windows (MinGW): kelos2.dll goes into bin/ with the MinGW runtime DLLs it
# needs, its import library libkelos2.dll.a into lib/.
if(MINGW AND KELOS2_RUNTIME_DLLS)
  install(FILES ${KELOS2_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

if(TARGET kelos2_platform)
  set_target_properties(kelos2_platform PROPERTIES EXPORT_NAME platform INSTALL_RPATH "$ORIGIN")
  install(TARGETS kelos2_platform EXPORT kelos2Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS kelos2_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/kel_platform.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
endif()

# The tools: every program defined under tools/ except the helpers that
# only draw the project's own data and pictures at build time.
function(kelos2_programs_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(found "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  foreach(sub ${subdirs})
    kelos2_programs_in(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(KELOS2_INSTALLED_TOOLS "")
get_property(kelos2_top_subdirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
if(${PROJECT_SOURCE_DIR}/tools IN_LIST kelos2_top_subdirs AND KELOS2_TOOLS)
  kelos2_programs_in(${PROJECT_SOURCE_DIR}/tools tools)
  list(REMOVE_ITEM tools mkassets fontsheet)
  foreach(tool ${tools})
    if(NOT KELOS2_PACKAGING)
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "${kelos2_install_rpath}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    list(APPEND KELOS2_INSTALLED_TOOLS ${tool})
    if(EXISTS ${PROJECT_SOURCE_DIR}/man/${tool}.1)
      install(FILES ${PROJECT_SOURCE_DIR}/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
    endif()
  endforeach()
endif()

if(KELOS2_PACKAGING)
  set(KELOS2_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelos2-dev)
else()
  set(KELOS2_DEV_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# The licence in each package's documentation folder, and the reference and
# the examples' sources with the development files.
if(KELOS2_PACKAGING)
  # The runtime package's copyright file: the licence, and the GPL of the
  # programs in it that link GPL code (the tools' quantiser).
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE kelos2_licence)
  set(kelos2_copyright "${kelos2_licence}")
  if(TARGET kelconv)
    string(APPEND kelos2_copyright "
The program /usr/bin/kelconv links libimagequant, which is under the GNU
General Public License version 3 or later (/usr/share/common-licenses/GPL-3):
the kelconv program as built is under that licence. Its sources, and
everything else in this package, are under the zlib licence above.
")
    if(TARGET kelview)
      string(APPEND kelos2_copyright "
The program /usr/bin/kelview links the same quantiser, and libimagequant
with it: the kelview program as built is under that licence too.
")
    endif()
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/copyright "${kelos2_copyright}")
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelos2 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelos2-dev RENAME copyright COMPONENT dev)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/third-party.md
  DESTINATION ${KELOS2_DEV_DOCDIR} COMPONENT dev OPTIONAL)
foreach(example hello tour minimal)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${example}/${example}.c)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/${example}/${example}.c
      DESTINATION ${KELOS2_DEV_DOCDIR}/examples COMPONENT dev)
  endif()
endforeach()

# The CMake package.
install(EXPORT kelos2Targets NAMESPACE kelos2:: DESTINATION ${KELOS2_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kelos2Config.cmake.in
  ${PROJECT_BINARY_DIR}/kelos2Config.cmake INSTALL_DESTINATION ${KELOS2_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelos2ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelos2Config.cmake ${PROJECT_BINARY_DIR}/kelos2ConfigVersion.cmake
  DESTINATION ${KELOS2_CMAKE_DIR} COMPONENT dev)

# The pkg-config files, written at install time: their prefix is the folder
# that holds them, followed upwards (${pcfiledir}/../.. for lib/pkgconfig),
# so that they follow a moved tree. An install into /usr (the Debian
# packages) names /usr itself: pkg-config leaves the system's folders out of
# the flags it gives only when they are named as they are.
file(RELATIVE_PATH kelos2_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" kelos2_pc_to_prefix "${kelos2_pc_to_prefix}")
foreach(pc kelos2 kelos2-platform)
  if(pc STREQUAL "kelos2-platform" AND NOT TARGET kelos2_platform)
    continue()
  endif()
  set(KELOS2_PREFIX "@KELOS2_PREFIX@")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "
    file(READ \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in\" text)
    set(kelos2_pc_prefix [=[\${pcfiledir}/${kelos2_pc_to_prefix}]=])
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(kelos2_pc_prefix /usr)
    endif()
    string(REPLACE \"@KELOS2_PREFIX@\" \"\${kelos2_pc_prefix}\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\" \"\${text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
      TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\")" COMPONENT dev)
endforeach()

# The Debian packages (cpack -G DEB, run by scripts/package.sh), made only
# from kelos2's own build, not when it is part of another project's.
# kelos2 holds the libraries and the tools, kelos2-dev what building against
# them needs. Library dependencies come from dpkg-shlibdeps.
if(NOT KELOS2_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME kelos2)
set(CPACK_PACKAGE_VENDOR "the kelos2 developers")
set(CPACK_PACKAGE_CONTACT "the kelos2 developers <kelos2@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "256-colour graphics toolkit for 8-bit indexed pixel buffers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kelos2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME kelos2-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "kelos2 (= ${PROJECT_VERSION}), libsdl2-dev, pkg-config")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "kelos2 draws into 320 x 200 screens and off-screen blocks of 8-bit colour
indices: blocks, lines, rectangles, circles, fills, palettes, and loaders
and savers for its own and common image files. This package holds the
shared libraries (the toolkit, and its display and keyboard layer on SDL2)
and the command-line tools. Licence: zlib (kelconv and kelview, which link
libimagequant: GPL-3.0-or-later).")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Development files: the headers kelos2.h and kel_platform.h, the unversioned libraries, the
pkg-config files kelos2 and kelos2-platform, the CMake package
(kelos2::kelos2, kelos2::platform), the API reference and example
programs. Licence: zlib.")
include(CPack)

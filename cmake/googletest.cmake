# GoogleTest for the test suite. A native build uses the installed library;
# a cross build (WebAssembly, arm64) compiles it from Debian's source package
# (libgtest-dev puts it in /usr/src/googletest) with the cross compiler, as
# part of this build.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(KELOS2_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
if(NOT EXISTS ${KELOS2_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "KELOS2_GTEST_SOURCE: no GoogleTest sources in ${KELOS2_GTEST_SOURCE} (Debian: libgtest-dev)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
if(EMSCRIPTEN)
  # The WebAssembly programs of the suite run without threads.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${KELOS2_GTEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not held to this project's warnings.
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()

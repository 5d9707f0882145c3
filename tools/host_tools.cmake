# The tools that the WebAssembly build runs while it builds (mkassets draws
# scrolldemo's data files, kelconv and kelfont make bricks' files) must run
# on the build machine: they come from a native build of this project.
# KELOS2_HOST_TOOLS names the folder of a native build's programs to take
# them from; without it the native tools are built here, in host/, with the
# build machine's own compiler.
#
# Sets KELOS2_HOST_MKASSETS, KELOS2_HOST_KELCONV and KELOS2_HOST_KELFONT
# (the programs to run) and the target kelos2_host_tools (what has to be
# built before they are run).
set(KELOS2_HOST_TOOLS "" CACHE PATH "Folder of natively built mkassets, kelconv and kelfont (empty: build them in host/)")
set(host_programs mkassets kelconv kelfont)

if(KELOS2_HOST_TOOLS)
  foreach(program ${host_programs})
    string(TOUPPER ${program} name)
    set(KELOS2_HOST_${name} ${KELOS2_HOST_TOOLS}/${program} CACHE INTERNAL "")
    if(NOT EXISTS ${KELOS2_HOST_${name}})
      message(FATAL_ERROR "KELOS2_HOST_TOOLS: no ${program} in ${KELOS2_HOST_TOOLS}")
    endif()
  endforeach()
  add_custom_target(kelos2_host_tools)
  return()
endif()

include(ExternalProject)
set(host_dir ${CMAKE_BINARY_DIR}/host)
# Under make the native build shares the outer build's job slots.
if(CMAKE_GENERATOR MATCHES "Make")
  set(host_build $(MAKE) ${host_programs})
else()
  set(host_build ${CMAKE_COMMAND} --build ${host_dir} --target ${host_programs})
endif()
set(host_byproducts "")
foreach(program ${host_programs})
  string(TOUPPER ${program} name)
  set(KELOS2_HOST_${name} ${host_dir}/bin/${program} CACHE INTERNAL "")
  list(APPEND host_byproducts ${KELOS2_HOST_${name}})
endforeach()
# The native configuration runs with the build machine's compilers and none
# of the cross build's settings; only the tools and what they need are built.
ExternalProject_Add(kelos2_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKELOS2_TESTS=OFF -DKELOS2_BENCH=OFF -DKELOS2_EXAMPLES=OFF
    -DKELOS2_TOOLS=ON -DKELOS2_WERROR=${KELOS2_WERROR}
  BUILD_COMMAND ${host_build}
  BUILD_BYPRODUCTS ${host_byproducts}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

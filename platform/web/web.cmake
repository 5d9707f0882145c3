# Programs on the platform layer in a web browser: how they link, and their
# page (kelp_web_page).

# ASYNCIFY lets the waits of a program written as one long loop give the
# browser its turn; the runtime ends with main, so that the page learns
# the exit status.
target_link_options(kelos2_platform INTERFACE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web -sMINIFY_HTML=0)

set(KELP_WEB_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

# Debian's emscripten runs its JavaScript optimiser on node with acorn from
# the node-acorn package, which Debian's own nodejs finds by itself. Where
# another nodejs is installed, links are pointed at that package.
execute_process(COMMAND node -e "require('acorn')" RESULT_VARIABLE kelp_acorn_missing OUTPUT_QUIET ERROR_QUIET)
set(KELP_WEB_LINK_LAUNCHER "" CACHE INTERNAL "")
if(kelp_acorn_missing AND EXISTS /usr/share/nodejs/acorn)
  set(KELP_WEB_LINK_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs CACHE INTERNAL "")
endif()

# kelp_web_page(<program> [TITLE <title>] [KEYS <text>] [FILES <file>...])
#
# Builds <program> as <program>.html + .js + .wasm: the page that shows
# the program's terminal output above its canvas, with TITLE as the page's
# title, KEYS (which keys to press) under the canvas, and FILES preloaded
# into the program's current folder under their own names (<program>.data).
# The program's arguments come from the page's address, one "arg" each
# (<program>.html?arg=--frames&arg=100).
function(kelp_web_page program)
  cmake_parse_arguments(PAGE "" "TITLE;KEYS" "FILES" ${ARGN})
  if(NOT PAGE_TITLE)
    set(PAGE_TITLE ${program})
  endif()
  set(KELP_PAGE_TITLE ${PAGE_TITLE})
  set(KELP_PAGE_KEYS ${PAGE_KEYS})
  set(shell ${CMAKE_CURRENT_BINARY_DIR}/${program}_page.html)
  configure_file(${KELP_WEB_DIR}/page.html ${shell} @ONLY)
  set_target_properties(${program} PROPERTIES SUFFIX ".html")
  target_link_options(${program} PRIVATE "SHELL:--shell-file \"${shell}\"")
  set(depends ${shell})
  foreach(file ${PAGE_FILES})
    get_filename_component(name ${file} NAME)
    target_link_options(${program} PRIVATE "SHELL:--preload-file \"${file}@/${name}\"")
    list(APPEND depends ${file})
  endforeach()
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${depends})
  if(KELP_WEB_LINK_LAUNCHER)
    set_property(TARGET ${program} PROPERTY CXX_LINKER_LAUNCHER ${KELP_WEB_LINK_LAUNCHER})
  endif()
endfunction()

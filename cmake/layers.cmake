# Include views: each target sees, on its include path, a folder of links to
# only the rooms it may use, so an include of a layer above it (or of a
# platform group it does not name) fails to compile.
#
#   vesk_include_view(TARGET VIEW LINK=PATH ...)
#
# makes ${CMAKE_BINARY_DIR}/views/VIEW/LINK point at PATH and puts the view
# on TARGET's private include path.
function(vesk_include_view target view)
  set(root ${CMAKE_BINARY_DIR}/views/${view})
  foreach(pair ${ARGN})
    string(FIND ${pair} "=" eq)
    string(SUBSTRING ${pair} 0 ${eq} link)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING ${pair} ${from} -1 path)
    get_filename_component(parent ${root}/${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${link})
      file(CREATE_LINK ${path} ${root}/${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# The links for the platform groups named: platform/GROUP for each.
function(vesk_platform_links out)
  set(links)
  foreach(group ${ARGN})
    list(APPEND links platform/${group}=${PROJECT_SOURCE_DIR}/platform/${group})
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# A shared library that must resolve every symbol from what it links (so a
# call into a layer it may not use fails the build). Clang's sanitizers leave
# their runtime to the executable, so there the check is left out.
function(vesk_link_complete target)
  if(NOT (VESK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

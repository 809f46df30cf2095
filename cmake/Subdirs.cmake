# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(fellumbra_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Adds the C++ sources of the current folder (not of its subfolders) to a target.
function(fellumbra_glob_sources target)
  cmake_parse_arguments(G "" "" "EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x IN LISTS G_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${x}$")
  endforeach()
  target_sources(${target} PRIVATE ${srcs})
endfunction()

# fellumbra_library(NAME [EXCLUDE file...]): the static library of the current folder, built from
# its C++ sources (a new file is picked up at the next build), on the project's include root.
function(fellumbra_library name)
  add_library(${name} STATIC)
  set_property(GLOBAL APPEND PROPERTY FELLUMBRA_LIBRARIES ${name})
  fellumbra_glob_sources(${name} ${ARGN})
  target_link_libraries(${name} PUBLIC fellumbra_includes)
endfunction()

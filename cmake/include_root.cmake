# Every library sees only its own folder and the folders of the libraries it links, so that an
# include against the direction of the dependencies fails to compile instead of slipping
# through review. A library's include root is a directory in the build tree holding links into
# src/: `#include "<folder>/x.hpp"` resolves only for the folders of the targets on the link line.

# scanner_include_root(<target> <path>... [FROM <dir>]): each path, a folder of src/ ("term") or
# one header in it ("term/key.hpp", for a library that may use a single type of another), becomes
# visible to the target and to whoever links it. FROM names another parent than src/.
function(scanner_include_root target)
  cmake_parse_arguments(R "" "FROM" "" ${ARGN})
  if(NOT R_FROM)
    set(R_FROM ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(path ${R_UNPARSED_ARGUMENTS})
    get_filename_component(dir ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${R_FROM}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

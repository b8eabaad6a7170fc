# Refuses an include that climbs out of its folder ("../"): a quoted include is looked up beside
# the including file first, so "../main/args.hpp" would reach another library's header past the
# include roots that the layer probes check.
#   cmake -DROOT=<source tree> -P no_parent_include.cmake
set(folders src sim record)
set(read 0)
set(found "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.h"
       "${ROOT}/${folder}/*.in")
  foreach(f IN LISTS files)
    math(EXPR read "${read} + 1")
    file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
    foreach(hit IN LISTS hits)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      string(APPEND found "\n  ${rel}: ${hit}")
    endforeach()
  endforeach()
endforeach()
if(read EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(found)
  message(FATAL_ERROR "includes of a parent folder:${found}")
endif()
message(STATUS "${read} files, no include of a parent folder")

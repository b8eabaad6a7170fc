# The one time stamp that the installed files and the package carry: SOURCE_DATE_EPOCH as the
# reproducible-builds convention has it. The builder's value wins; else the time of the last
# commit; else, in a tree without git (an unpacked `git archive`, whose files carry the
# commit's time), the time of the top CMakeLists.txt. Two builds of one commit thus write the
# same dates wherever and whenever they run.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(SCANNER_TUI_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(commit_time "")
  if(GIT_EXECUTABLE AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
  if(commit_time MATCHES "^[0-9]+$")
    set(SCANNER_TUI_SOURCE_DATE_EPOCH ${commit_time})
  else()
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt SCANNER_TUI_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT SCANNER_TUI_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not '${SCANNER_TUI_SOURCE_DATE_EPOCH}'")
endif()

# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set, in place of the current time.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${SCANNER_TUI_SOURCE_DATE_EPOCH})
string(TIMESTAMP SCANNER_TUI_MAN_DATE "%B %Y" UTC)
string(TIMESTAMP SCANNER_TUI_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

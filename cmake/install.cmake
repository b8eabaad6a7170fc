# What `cmake --install` and the Debian package put on a system: the three programs, their
# manual pages and bash completions, the README and the copyright file (our licence beside
# the terms of the embedded Mozilla root store). Tests, benchmarks and fuzzers stay in the
# build tree: they have no install rules.
include(GNUInstallDirs)
# Directories made by the install get the usual modes whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SCANNER_TUI_MAINTAINER "The scanner-tui authors <scanner-tui@glintmoss.com>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
set(SCANNER_TUI_PROGRAMS scanner-tui scanner-sim scanner-record)

foreach(program IN LISTS SCANNER_TUI_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages carry this build's default endpoints and version. They go in compressed, as
# Debian wants them; -n keeps the build's time stamp out, so two builds give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(SCANNER_TUI_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(man_pages)
foreach(program IN LISTS SCANNER_TUI_PROGRAMS)
  set(page ${SCANNER_TUI_MAN_DIR}/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in ${page} @ONLY)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${page}.tmp
    COMMAND ${GZIP_PROGRAM} -9nf ${page}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${page}.tmp.gz ${page}.gz
    DEPENDS ${page}
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

foreach(program IN LISTS SCANNER_TUI_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/${program}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endforeach()

# zsh and fish completions are written from the built programs' own --help, so that they list
# exactly the options, value names and choices each program accepts. They go where Debian's
# zsh and fish look for completions that come with packages (prefix /usr). Under any other
# prefix, /usr/local above all, zsh looks in site-functions, as a zsh built under that prefix
# does. The prefix is only known when installing (cmake --install --prefix), so the folder is
# chosen then.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/*$")
    set(SCANNER_TUI_ZSH_FOLDER vendor-completions)
  else()
    set(SCANNER_TUI_ZSH_FOLDER site-functions)
  endif()
]])
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SCANNER_TUI_COMPLETIONS_DIR ${PROJECT_BINARY_DIR}/completions)
set(shell_completions)
foreach(program IN LISTS SCANNER_TUI_PROGRAMS)
  set(zsh_file ${SCANNER_TUI_COMPLETIONS_DIR}/zsh/_${program})
  set(fish_file ${SCANNER_TUI_COMPLETIONS_DIR}/fish/${program}.fish)
  add_custom_command(
    OUTPUT ${zsh_file} ${fish_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SCANNER_TUI_COMPLETIONS_DIR}/zsh ${SCANNER_TUI_COMPLETIONS_DIR}/fish
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/gen-completions.py zsh $<TARGET_FILE:${program}>
            ${program} ${zsh_file}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/gen-completions.py fish $<TARGET_FILE:${program}>
            ${program} ${fish_file}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/scripts/gen-completions.py
    VERBATIM)
  list(APPEND shell_completions ${zsh_file} ${fish_file})
  install(FILES ${zsh_file} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${SCANNER_TUI_ZSH_FOLDER})
  install(FILES ${fish_file} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
endforeach()
add_custom_target(shell_completions ALL DEPENDS ${shell_completions})

# The doc folder is named after the package, as Debian expects.
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/scanner-tui)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.tmp
  COMMAND ${GZIP_PROGRAM} -9nf ${PROJECT_BINARY_DIR}/packaging/changelog.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${PROJECT_BINARY_DIR}/packaging/changelog.tmp.gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${doc_dir})

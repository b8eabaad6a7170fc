# The libraries' dependencies point one way, and the compiler enforces it: each probe compiles
# one include from a source file of a library with exactly that library's include roots, and the
# test expects it to be refused for want of the header (a failure for any other reason does not
# pass). One allowed include per library sits beside, so that a probe cannot pass because the
# probe itself is broken.

# scanner_layer_probe(<library> <header> ALLOWED|REFUSED)
function(scanner_layer_probe lib header expect)
  string(MAKE_C_IDENTIFIER "layer_${lib}_${header}" name)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/layers/${name}.cpp)
  file(WRITE ${src}.tmp "#include \"${header}\"\n")
  configure_file(${src}.tmp ${src} COPYONLY)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${src})
  target_link_libraries(${name} PRIVATE ${lib})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${name})
  string(REPLACE "." "\\." header_re ${header})
  if(expect STREQUAL "REFUSED")
    # g++: "x.hpp: No such file or directory"; clang++: "'x.hpp' file not found"
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${header_re}: No such file|'${header_re}' file not found")
  endif()
  # Builds in the same tree one at a time; the libraries themselves are already built.
  set_tests_properties(${name} PROPERTIES LABELS layers RESOURCE_LOCK build_tree)
endfunction()

scanner_layer_probe(scanner_base base/utf8.hpp ALLOWED)
scanner_layer_probe(scanner_memory base/memory.hpp ALLOWED)
scanner_layer_probe(scanner_base term/buffer.hpp REFUSED)
scanner_layer_probe(scanner_base state/app.hpp REFUSED)

scanner_layer_probe(scanner_term term/buffer.hpp ALLOWED)
scanner_layer_probe(scanner_term state/app.hpp REFUSED)
scanner_layer_probe(scanner_term ui/screen.hpp REFUSED)

scanner_layer_probe(scanner_state term/key.hpp ALLOWED)
scanner_layer_probe(scanner_state term/buffer.hpp REFUSED)
scanner_layer_probe(scanner_state ui/screen.hpp REFUSED)
scanner_layer_probe(scanner_state feed/ws_client.hpp REFUSED)
scanner_layer_probe(scanner_state main/args.hpp REFUSED)
scanner_layer_probe(scanner_state base/memory.hpp REFUSED)

scanner_layer_probe(scanner_ui state/app.hpp ALLOWED)
scanner_layer_probe(scanner_ui main/args.hpp REFUSED)
scanner_layer_probe(scanner_ui feed/ws_client.hpp REFUSED)
scanner_layer_probe(scanner_ui reference/reference_screen.hpp REFUSED)

scanner_layer_probe(scanner_reference reference/reference_screen.hpp ALLOWED)

scanner_layer_probe(scanner_feed quic/login.hpp ALLOWED)
scanner_layer_probe(scanner_feed state/app.hpp REFUSED)
scanner_layer_probe(scanner_feed ui/screen.hpp REFUSED)
scanner_layer_probe(scanner_feed term/buffer.hpp REFUSED)
scanner_layer_probe(scanner_feed main/args.hpp REFUSED)

scanner_layer_probe(scanner_quic quic/connection.hpp ALLOWED)
scanner_layer_probe(scanner_quic feed/quic_client.hpp REFUSED)
scanner_layer_probe(scanner_quic state/app.hpp REFUSED)

# The sim's own parts know nothing of the client.
scanner_layer_probe(scanner_sim_core sim/encode.hpp ALLOWED)
scanner_layer_probe(scanner_sim_core feed/ws_client.hpp REFUSED)
scanner_layer_probe(scanner_sim_core state/app.hpp REFUSED)

# A library's link interface is checked the same way: a probe program calls one function of
# another library and is linked with exactly the libraries the probed one brings. REFUSED
# expects the linker to miss that very function; the same program linked with the function's
# own library sits beside, so that a wrong declaration cannot make the refusal pass.

# scanner_link_probe(<library> <name> <declaration> <call> ALLOWED|REFUSED)
function(scanner_link_probe lib name declaration call expect)
  string(MAKE_C_IDENTIFIER "link_${lib}_${name}" target)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/layers/${target}.cpp)
  file(WRITE ${src}.tmp "${declaration}\nint main() {\n  ${call};\n}\n")
  configure_file(${src}.tmp ${src} COPYONLY)
  add_executable(${target} EXCLUDE_FROM_ALL ${src})
  target_link_libraries(${target} PRIVATE ${lib})
  add_test(NAME ${target} COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${target})
  if(expect STREQUAL "REFUSED")
    # GNU ld: "undefined reference to `scanner::x(...)'"; lld: "undefined symbol: scanner::x(...)"
    set_tests_properties(${target} PROPERTIES
      PASS_REGULAR_EXPRESSION "(undefined reference to|undefined symbol:) .?${name}\\(")
  endif()
  set_tests_properties(${target} PROPERTIES LABELS layers RESOURCE_LOCK build_tree)
endfunction()

# The feed reports through its sink and knows nothing of the state it is wired to in main.
set(SET_CONNECTED_DECL
    "#include <memory>\nnamespace scanner {\nstruct SharedState;\nvoid set_connected(const std::shared_ptr<SharedState>&, bool);\n}")
scanner_link_probe(scanner_state scanner::set_connected "${SET_CONNECTED_DECL}"
                   "scanner::set_connected(nullptr, false)" ALLOWED)
scanner_link_probe(scanner_feed scanner::set_connected "${SET_CONNECTED_DECL}"
                   "scanner::set_connected(nullptr, false)" REFUSED)

# The whole-board references belong to the tests: the libraries the program links lack them.
set(REFERENCE_FRAME_DECL
    "namespace term { class Buffer; }\nnamespace scanner {\nstruct App;\nvoid draw_reference_frame(term::Buffer&, const App&);\n}\nvoid probe(term::Buffer& b, const scanner::App& a) { scanner::draw_reference_frame(b, a); }")
scanner_link_probe(scanner_reference scanner::draw_reference_frame "${REFERENCE_FRAME_DECL}" "return 0" ALLOWED)
scanner_link_probe(scanner_ui scanner::draw_reference_frame "${REFERENCE_FRAME_DECL}" "return 0" REFUSED)

# An include may not climb out of its folder: it would reach past the include roots above.
add_test(NAME layers_no_parent_include
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/no_parent_include.cmake)
set_tests_properties(layers_no_parent_include PROPERTIES LABELS layers)

# Writes OUT, a C++ source that defines scanner::feed::builtin_roots_pem(): the PEM text of
# BUNDLE followed by EXTRA (when given). Run with cmake -P.
file(READ "${BUNDLE}" pem)
if(EXTRA)
  file(READ "${EXTRA}" extra_pem)
  string(APPEND pem "\n${extra_pem}")
endif()
string(LENGTH "${pem}" pem_len)
if(pem_len EQUAL 0)
  message(FATAL_ERROR "root bundle ${BUNDLE} is empty")
endif()
# Emit the text as hex bytes: no escaping questions and no literal length limits.
file(READ "${BUNDLE}" hex HEX)
if(EXTRA)
  file(READ "${EXTRA}" extra_hex HEX)
  string(APPEND hex "0a${extra_hex}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated at build time from ${BUNDLE}. Do not edit.\n"
  "#include <string_view>\n"
  "namespace scanner::feed {\n"
  "namespace { const char kRoots[] = {\n${bytes}\n}; }\n"
  "std::string_view builtin_roots_pem() { return {kRoots, sizeof kRoots}; }\n"
  "}  // namespace scanner::feed\n")

# The Debian package, built by CPack from the install rules (scripts/package.sh drives it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scanner-tui)
set(CPACK_PACKAGE_VERSION ${SCANNER_TUI_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${SCANNER_TUI_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal client for a live market scanner feed")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "scanner-tui shows a live market-scanner feed, received over WebSocket (ws
or wss) or QUIC, full-screen in a text terminal: a summary of market breadth,
sector movers and new highs, nine tabs of filtered and sorted rows, and search.
.
The package also holds scanner-sim, a local scanner service for trying the
client and replaying recorded feeds, and scanner-record, which records a live
feed into a file that scanner-sim plays back.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the shared libraries the programs actually link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Control files and data with the owner and modes Debian expects, whatever the builder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The desktop layer (keva_shell), the page compiled in as Brotli streams, and the program itself.

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xrandr)

# The generator that turns ui/ and the built-in configuration into a C++ source at build time.
add_executable(keva_embed ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(keva_embed PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

file(GLOB_RECURSE KEVA_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
set(KEVA_CONFIG_FILE ${CMAKE_SOURCE_DIR}/config/app-config.json)
set(KEVA_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp)
add_custom_command(
  OUTPUT ${KEVA_ASSETS_CPP}
  COMMAND keva_embed ${KEVA_ASSETS_CPP} ${CMAKE_SOURCE_DIR}/ui ${KEVA_CONFIG_FILE}
  DEPENDS keva_embed ${KEVA_UI_FILES} ${KEVA_CONFIG_FILE}
  COMMENT "Embedding the page files"
  VERBATIM)

file(GLOB KEVA_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(keva_shell STATIC ${KEVA_SHELL_SOURCES} ${KEVA_ASSETS_CPP} ${CMAKE_SOURCE_DIR}/src/lib.cpp)
target_link_libraries(keva_shell PUBLIC keva_core PkgConfig::BROTLI PkgConfig::X11 OpenSSL::Crypto)

add_executable(keva-ledger ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(keva-ledger PRIVATE keva_shell)

# The program for the update's end-to-end test: its updater section comes from the test. Never
# installed.
add_executable(keva-ledger-update-test ${CMAKE_SOURCE_DIR}/tests/programs/update_test_main.cpp)
target_link_libraries(keva-ledger-update-test PRIVATE keva_shell)

# Installation: the program, its desktop entry and its icons in the hicolor theme.
include(GNUInstallDirs)
install(TARGETS keva-ledger RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.vellomark.keva.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME com.vellomark.keva.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME com.vellomark.keva.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME com.vellomark.keva.png)

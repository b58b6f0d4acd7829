# The Debian package (`cmake --build build --target package`): the shell in
# /usr/lib/kelvra beside its runtime link, the engine's files as its resources,
# a launcher on the PATH, a launcher entry and the icons. The paths are the
# package's own (prefix /usr); the install rules serve the package only.

set(KELVRA_PACKAGE_NAME kelvra-desktop)
set(KELVRA_MAINTAINER "Kelvra developers <desktop@kelvra.app>")
set(KELVRA_APP_DIR lib/kelvra)
set(KELVRA_RESOURCES ${KELVRA_APP_DIR}/resources)
set(KELVRA_DOC_DIR share/doc/${KELVRA_PACKAGE_NAME})
set(KELVRA_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The application identifier lives in the shell's settings; the launcher entry,
# its icon name and its window class are that one value.
file(STRINGS ${PROJECT_SOURCE_DIR}/shell/core/settings.hpp KELVRA_ID_LINE REGEX "kApplicationId = ")
if(NOT KELVRA_ID_LINE MATCHES "\"([^\"]+)\"")
  message(FATAL_ERROR "shell/core/settings.hpp names no kApplicationId")
endif()
set(KELVRA_APPLICATION_ID ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS shell/core/settings.hpp)

# The runtime the engine needs, from package.json's engines field.
string(JSON KELVRA_NODE_RANGE GET "${KELVRA_PACKAGE}" engines node)
if(NOT KELVRA_NODE_RANGE MATCHES "^>= *([0-9.]+)$")
  message(FATAL_ERROR "package.json engines.node must read \">=N\", not \"${KELVRA_NODE_RANGE}\"")
endif()
set(KELVRA_NODE_DEPENDS "nodejs (>= ${CMAKE_MATCH_1})")

file(MAKE_DIRECTORY ${KELVRA_PACKAGING_OUT}/bin)

# The shell and, beside it, the runtime as kelvra-sidecar, a link to the
# system's Node.js.
install(TARGETS kelvra RUNTIME DESTINATION ${KELVRA_APP_DIR})
file(CREATE_LINK ../../bin/node ${KELVRA_PACKAGING_OUT}/kelvra-sidecar SYMBOLIC)
install(FILES ${KELVRA_PACKAGING_OUT}/kelvra-sidecar DESTINATION ${KELVRA_APP_DIR})

# What the engine reads at run time, in the repository's own layout (see
# engine/lib/app-files.mjs): its modules, the client it serves, the asset
# rules, the version, and its one npm module, ws. The script the shell runs is
# a link into it, as in the build tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/web
        DESTINATION ${KELVRA_RESOURCES}
        REGEX "/engine/kelvra\\.mjs$" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
              GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${PROJECT_SOURCE_DIR}/shared/web-assets.json DESTINATION ${KELVRA_RESOURCES}/shared)
install(FILES ${PROJECT_SOURCE_DIR}/package.json DESTINATION ${KELVRA_RESOURCES})
set(WS_DIR ${PROJECT_SOURCE_DIR}/node_modules/ws)
if(NOT EXISTS ${WS_DIR}/package.json)
  message(FATAL_ERROR "node_modules/ws is missing: run npm ci first")
endif()
install(FILES ${WS_DIR}/package.json ${WS_DIR}/index.js ${WS_DIR}/wrapper.mjs
        DESTINATION ${KELVRA_RESOURCES}/node_modules/ws)
install(DIRECTORY ${WS_DIR}/lib DESTINATION ${KELVRA_RESOURCES}/node_modules/ws)
file(CREATE_LINK ../engine/kelvra.mjs ${KELVRA_PACKAGING_OUT}/bin/kelvra.mjs SYMBOLIC)
install(FILES ${KELVRA_PACKAGING_OUT}/bin/kelvra.mjs DESTINATION ${KELVRA_RESOURCES}/bin)

# The launcher, its manual page, the launcher entry and the icons.
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/kelvra-desktop DESTINATION bin)
configure_file(${CMAKE_CURRENT_LIST_DIR}/launcher-entry.desktop.in
               ${KELVRA_PACKAGING_OUT}/${KELVRA_APPLICATION_ID}.desktop @ONLY)
install(FILES ${KELVRA_PACKAGING_OUT}/${KELVRA_APPLICATION_ID}.desktop DESTINATION share/applications)
foreach(icon 32x32:32x32 128x128:128x128 128x128@2x:256x256)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 drawn)
  list(GET icon 1 size)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${drawn}.png DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${KELVRA_APPLICATION_ID}.png)
endforeach()

# The package's papers: copyright with the bundled licences, changelog and
# manual page (both gzipped, as Debian wants them).
function(kelvra_license_paragraph file out)
  file(READ ${file} text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
kelvra_license_paragraph(${PROJECT_SOURCE_DIR}/web/fonts/OFL.txt KELVRA_OFL_TEXT)
kelvra_license_paragraph(${WS_DIR}/LICENSE KELVRA_EXPAT_TEXT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${KELVRA_PACKAGING_OUT}/copyright @ONLY)
string(TIMESTAMP KELVRA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${KELVRA_PACKAGING_OUT}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelvra-desktop.1.in ${KELVRA_PACKAGING_OUT}/kelvra-desktop.1 @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(KELVRA_GZIPPED ${KELVRA_PACKAGING_OUT}/changelog.gz ${KELVRA_PACKAGING_OUT}/kelvra-desktop.1.gz)
foreach(gzipped ${KELVRA_GZIPPED})
  string(REGEX REPLACE "\\.gz$" "" plain ${gzipped})
  add_custom_command(OUTPUT ${gzipped}
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${plain} > ${gzipped}
                     DEPENDS ${plain})
endforeach()
add_custom_target(kelvra_package_papers ALL DEPENDS ${KELVRA_GZIPPED})
install(FILES ${KELVRA_PACKAGING_OUT}/copyright ${KELVRA_PACKAGING_OUT}/changelog.gz
        DESTINATION ${KELVRA_DOC_DIR})
install(FILES ${KELVRA_PACKAGING_OUT}/kelvra-desktop.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KELVRA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Kelvra)
set(CPACK_PACKAGE_CONTACT ${KELVRA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown notes and an assistant over them, on this machine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kelvra keeps your notes, the vault, as a folder of Markdown files on your own
machine and runs an assistant over them. This desktop edition opens the Kelvra
client in a window and runs the local engine that serves the vault to it, on
loopback only.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${KELVRA_NODE_DEPENDS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

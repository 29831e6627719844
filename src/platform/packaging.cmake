# `make package`: a .deb with the program, its desktop entry, icons and licence.
file(READ ${PROJECT_SOURCE_DIR}/app/identity.json KORVANE_IDENTITY)
string(JSON KORVANE_PRODUCT GET "${KORVANE_IDENTITY}" productName)
string(JSON KORVANE_APP_VERSION GET "${KORVANE_IDENTITY}" version)
string(JSON KORVANE_APP_ID GET "${KORVANE_IDENTITY}" identifier)
string(JSON KORVANE_DESCRIPTION GET "${KORVANE_IDENTITY}" package description)
string(JSON KORVANE_SHORT_NAME GET "${KORVANE_IDENTITY}" package shortName)
string(JSON KORVANE_LICENSE GET "${KORVANE_IDENTITY}" bundle licenseFile)

install(TARGETS korvane RUNTIME DESTINATION bin)

set(KORVANE_DESKTOP ${PROJECT_BINARY_DIR}/${KORVANE_APP_ID}.desktop)
file(WRITE ${KORVANE_DESKTOP} "[Desktop Entry]
Type=Application
Name=${KORVANE_PRODUCT}
Comment=${KORVANE_DESCRIPTION}
Exec=korvane %U
Icon=${KORVANE_SHORT_NAME}
Terminal=false
Categories=Office;TextEditor;
StartupWMClass=korvane
")
install(FILES ${KORVANE_DESKTOP} DESTINATION share/applications)

# The icon files of the description, where they exist (app/icons/).
string(JSON KORVANE_ICON_COUNT LENGTH "${KORVANE_IDENTITY}" bundle icons)
math(EXPR KORVANE_ICON_LAST "${KORVANE_ICON_COUNT} - 1")
foreach(i RANGE ${KORVANE_ICON_LAST})
  string(JSON icon GET "${KORVANE_IDENTITY}" bundle icons ${i})
  set(icon_file ${PROJECT_SOURCE_DIR}/app/${icon})
  if(EXISTS ${icon_file} AND icon MATCHES "([0-9]+)x([0-9]+)(@2x)?\\.png$")
    set(size ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_3)
      math(EXPR size "${size} * 2")
    endif()
    install(FILES ${icon_file} DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME ${KORVANE_SHORT_NAME}.png)
  endif()
endforeach()

# The licence path is relative to app/.
get_filename_component(KORVANE_LICENSE_FILE ${PROJECT_SOURCE_DIR}/app/${KORVANE_LICENSE} ABSOLUTE)
if(EXISTS ${KORVANE_LICENSE_FILE})
  install(FILES ${KORVANE_LICENSE_FILE} DESTINATION share/doc/${KORVANE_SHORT_NAME}
          RENAME copyright)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVANE_SHORT_NAME})
set(CPACK_PACKAGE_VERSION ${KORVANE_APP_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KORVANE_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "${KORVANE_PRODUCT}")
set(CPACK_PACKAGE_CONTACT "${KORVANE_PRODUCT} <noreply@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

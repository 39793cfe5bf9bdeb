# What `cmake --install` puts where, and the Debian package that CPack makes of it.
#
# The program, kelvastra-db and kelvastra-server go to bin/; what only the program uses (the
# viewer module, the office helper, Ruffle) to a private folder lib/kelvastra/, which the
# program finds from its own folder (core/InstallLayout.h); the desktop entry, the AppStream
# file and the icons to share/ where desktops look for them; the server's configuration and
# systemd unit to /etc/kelvastra and /lib/systemd/system (the Debian package only).

set(KELVASTRA_APP_ID org.kelvastra.Kelvastra)

install(TARGETS kelvastra kelvastra-db kelvastra-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kelvastra-office RUNTIME DESTINATION ${KELVASTRA_PRIVATE_INSTALL_DIR})
install(TARGETS kelvastra_viewers LIBRARY DESTINATION ${KELVASTRA_PRIVATE_INSTALL_DIR})

set(KELVASTRA_RUFFLE_SOURCE
  "${CMAKE_CURRENT_SOURCE_DIR}/third_party/ruffle/node_modules/@ruffle-rs/ruffle")
if(EXISTS "${KELVASTRA_RUFFLE_SOURCE}/ruffle.js")
  install(DIRECTORY "${KELVASTRA_RUFFLE_SOURCE}/"
    DESTINATION ${KELVASTRA_PRIVATE_INSTALL_DIR}/ruffle
    PATTERN "*.map" EXCLUDE
    PATTERN "*.md" EXCLUDE)
else()
  message(WARNING "Ruffle is missing (run scripts/install-deps.sh): an installed program "
                  "will not play Flash movies")
endif()

# kelvastra-server as a system service: its configuration and its systemd unit. They belong to
# the system's folders, not under the prefix, so only the Debian package carries them (a
# component that `cmake --install --prefix` leaves out).
install(FILES packaging/server/server.conf DESTINATION /etc/kelvastra
  COMPONENT system EXCLUDE_FROM_ALL)
install(FILES packaging/server/kelvastra-server.service DESTINATION /lib/systemd/system
  COMPONENT system EXCLUDE_FROM_ALL)

install(FILES packaging/${KELVASTRA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${KELVASTRA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the program's own SVG, and PNGs of it for desktops that want fixed sizes.
set(KELVASTRA_ICON_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/resources/kelvastra.svg")
install(FILES "${KELVASTRA_ICON_SOURCE}"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${KELVASTRA_APP_ID}.svg)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_pngs)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png "${CMAKE_BINARY_DIR}/icons/${size}x${size}/${KELVASTRA_APP_ID}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}x${size}"
      COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${KELVASTRA_ICON_SOURCE}"
      DEPENDS "${KELVASTRA_ICON_SOURCE}"
      COMMENT "Icon ${size}x${size}")
    list(APPEND icon_pngs "${png}")
    install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(kelvastra_icons ALL DEPENDS ${icon_pngs})
else()
  message(WARNING "rsvg-convert is missing (librsvg2-bin): only the SVG icon is installed")
endif()

# ---- the Debian package -------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvastra)
set(CPACK_PACKAGE_VENDOR "Kelvastra developers")
set(CPACK_PACKAGE_CONTACT "Kelvastra developers <kelvastra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Physics teaching material library for middle schools")
set(CPACK_PACKAGE_DESCRIPTION
  "Keeps a school's physics teaching material in one shared library (SQLite, or PostgreSQL\
 for several computers): import, browse and find, build courseware folders and exercise sets\
 and present them in class. kelvastra-server serves the same library to browsers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_STRIP_FILES ON)
# What the program needs at run time on Debian 12: Qt and its database drivers, the viewers'
# web engine, media and PDF libraries, GStreamer's codecs for the old video formats,
# LibreOffice for office documents, a font with every Chinese character and an icon theme
# with an icon per file type.
set(KELVASTRA_DEB_DEPENDS
  libc6 libstdc++6 libsodium23 libsqlite3-0 libmdb3 zlib1g liblzma5
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 qt6-qpa-plugins
  libqt6concurrent6 libqt6httpserver6 libqt6websockets6 libssl3 passwd
  libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql
  libqt6webenginecore6 libqt6webenginewidgets6 libqt6webenginecore6-bin
  libqt6multimedia6 libqt6pdf6 libqt6pdfwidgets6 qt6-image-formats-plugins
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav
  libreoffice-core libreoffice-writer libreoffice-calc libreoffice-impress
  fonts-noto-cjk breeze-icon-theme)
list(JOIN KELVASTRA_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# One package of everything, the system component included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The service's configuration is the administrator's (dpkg keeps their changes), and the
# service's own system user is made when the package is configured.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/server/conffiles"
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/server/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# ffmpeg gives the preview pane a frame of a video.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client, ffmpeg")

include(CPack)

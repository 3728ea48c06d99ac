# SPDX-License-Identifier: GPL-3.0-or-later
# `make package`: a .deb from the Linux release build, whose dependencies
# dpkg-shlibdeps reads from the program itself, and morsello-windows.zip from
# the Windows build. Both are written to MORSELLO_PACKAGE_DIR, stripped (the
# build trees keep the copies with their symbols).
set(CPACK_PACKAGE_NAME morsello)
set(CPACK_PACKAGE_VENDOR "Morsello")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sends a text in Morse code by keying a transmitter")
set(CPACK_PACKAGE_DIRECTORY ${MORSELLO_PACKAGE_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(MORSELLO_BACKEND STREQUAL "windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME morsello-windows)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morsello developers <morsello@morsello.se>")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://morsello.se/")
  # miniaudio opens the sound system's library at run time, which
  # dpkg-shlibdeps cannot see.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0 | libasound2")
  # Under the summary line, which CPack puts first.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Morsello keys a radio transmitter through an Arduino on a serial port and\n"
      "plays a side tone while the key is down. It sends a message once, a given\n"
      "number of times, or as a beacon between a start and a stop time. The user\n"
      "interface is in Swedish.")
endif()

include(CPack)

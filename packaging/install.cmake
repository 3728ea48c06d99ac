# SPDX-License-Identifier: GPL-3.0-or-later
# What `make install` and the packages put on a user's machine, and how the
# icons are drawn from packaging/morsello.svg. Included from the top-level
# CMakeLists.txt once the program's target exists.
#
# Linux: the program in libexec/morsello/, and bin/morsello, a launcher that
# starts it in a folder of the user's own (it keeps taktell.cnf in its working
# directory); the menu entry, the icons, the AppStream metainfo, the manual
# page, the licence (Debian's copyright file) and the changelog.
# Windows: morsello.exe with an icon and a version resource, a README in
# Swedish and English, the licence, and the keying device's firmware, sketch
# and page.

set(MORSELLO_APP_ID se.morsello.Morsello)
set(MORSELLO_SVG ${CMAKE_CURRENT_LIST_DIR}/morsello.svg)
set(MORSELLO_GENERATED ${PROJECT_BINARY_DIR}/generated)
set(MORSELLO_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/build-packages
    CACHE PATH "Where make package writes the .deb and the Windows zip")

# rsvg-convert (librsvg2-bin) draws the PNG sizes. Without it a Linux build
# still runs and installs the SVG, which every current desktop can show.
find_program(RSVG_CONVERT rsvg-convert)

# PNGs of the icon at the given sizes; their paths land in `out_var`.
function(morsello_icon_pngs out_var)
  set(pngs)
  foreach(size IN LISTS ARGN)
    set(png ${MORSELLO_GENERATED}/icons/${size}/morsello.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${MORSELLO_GENERATED}/icons/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -f png -o ${png} ${MORSELLO_SVG}
      DEPENDS ${MORSELLO_SVG} VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()

if(MORSELLO_BACKEND STREQUAL "linux")
  include(GNUInstallDirs)
  set(libexec_program ${CMAKE_INSTALL_LIBEXECDIR}/morsello/morsello)
  install(TARGETS morsello RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/morsello)

  # The installed launcher finds the program from its own place, so the same
  # file serves every prefix, a DESTDIR staging and the .deb alike.
  file(RELATIVE_PATH from_bin /${CMAKE_INSTALL_BINDIR} /${libexec_program})
  set(LAUNCHER_PROGRAM "program=\"$(dirname \"$(readlink -f \"$0\")\")/${from_bin}\"")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/linux/morsello-launcher.in
                 ${MORSELLO_GENERATED}/morsello @ONLY)
  install(PROGRAMS ${MORSELLO_GENERATED}/morsello DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The same launcher for `make run`, bound to this build's program.
  set(LAUNCHER_PROGRAM "program=\"$<TARGET_FILE:morsello>\"")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/linux/morsello-launcher.in
                 ${MORSELLO_GENERATED}/run-morsello.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/run-morsello
       INPUT ${MORSELLO_GENERATED}/run-morsello.in
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)

  # The manual page and, where a package looks for them, the licence and the
  # changelog; gzip -n keeps the packed files the same from build to build.
  find_program(GZIP gzip REQUIRED)
  foreach(pair IN ITEMS "morsello.1|morsello.1.gz" "changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    execute_process(COMMAND ${GZIP} -9 -n -c INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/linux/${from}
                    OUTPUT_FILE ${MORSELLO_GENERATED}/${to} COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_CURRENT_LIST_DIR}/linux/${from})
  endforeach()
  install(FILES ${MORSELLO_GENERATED}/morsello.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/linux/copyright ${MORSELLO_GENERATED}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  install(FILES ${CMAKE_CURRENT_LIST_DIR}/linux/${MORSELLO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/linux/${MORSELLO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${MORSELLO_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  if(RSVG_CONVERT)
    set(sizes 16 22 24 32 48 64 128 256)
    morsello_icon_pngs(pngs ${sizes})
    add_custom_target(morsello_icons ALL DEPENDS ${pngs})
    foreach(size IN LISTS sizes)
      install(FILES ${MORSELLO_GENERATED}/icons/${size}/morsello.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): only the SVG icon is installed")
  endif()
elseif(MORSELLO_BACKEND STREQUAL "windows")
  # The .exe's icon, made from the SVG at 16 to 256 pixels, and the version
  # numbers its resource script includes.
  find_program(ICOTOOL icotool REQUIRED)
  if(NOT RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/install-deps package)")
  endif()
  morsello_icon_pngs(pngs 16 24 32 48 64 256)
  set(ico ${MORSELLO_GENERATED}/morsello.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${pngs} VERBATIM)
  add_custom_target(morsello_ico DEPENDS ${ico})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/morsello_version.h.in
                 ${MORSELLO_GENERATED}/morsello_version.h @ONLY)
  add_dependencies(morsello morsello_ico)
  target_include_directories(morsello PRIVATE ${MORSELLO_GENERATED})
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/windows/morsello.rc
    DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform/windows
    PROPERTIES OBJECT_DEPENDS "${ico};${MORSELLO_GENERATED}/morsello_version.h")

  install(TARGETS morsello RUNTIME DESTINATION .)
  # Windows' Notepad of old shows a README with Unix line ends on one line.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt
                 ${MORSELLO_GENERATED}/README.txt NEWLINE_STYLE WIN32)
  install(FILES ${MORSELLO_GENERATED}/README.txt DESTINATION .)
  # What a ham needs to build the keying device: the firmware to flash, the
  # sketch for the Arduino IDE and the page on the device and its wiring.
  install(FILES ${KEYER_HEX} DESTINATION .)
  install(FILES ${KEYER_SKETCH} DESTINATION morsello-keyer)
  file(READ ${PROJECT_SOURCE_DIR}/docs/KEYING-DEVICE.md page)
  string(REPLACE "\n" "\r\n" page "${page}")
  file(WRITE ${MORSELLO_GENERATED}/KEYING-DEVICE.txt "${page}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/docs/KEYING-DEVICE.md)
  install(FILES ${MORSELLO_GENERATED}/KEYING-DEVICE.txt DESTINATION .)
  # The licence goes with every copy of the program.
  configure_file(${PROJECT_SOURCE_DIR}/COPYING ${MORSELLO_GENERATED}/COPYING.txt
                 NEWLINE_STYLE WIN32 @ONLY)
  install(FILES ${MORSELLO_GENERATED}/COPYING.txt DESTINATION .)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)

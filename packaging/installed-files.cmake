# SPDX-License-Identifier: GPL-3.0-or-later
# The record of what `make install` put on the machine, so that
# `make uninstall` removes exactly that and nothing else. Each install, by its
# PREFIX and DESTDIR, keeps a list of its own in <build>/installs/: every file
# it wrote and every folder it had to create. `make package` stages its files
# elsewhere and never reads or writes these lists.
#   cmake -DACTION=install|uninstall -DBUILD=<build> -DPREFIX=<path> [-DDESTDIR=<path>]
#         -P installed-files.cmake

# "~/.local" reaches make unexpanded from shells that expand ~ only at the
# start of a word; it would install into a folder named "~".
if(NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "PREFIX is '${PREFIX}'; it takes an absolute path such as /usr/local "
                      "or $HOME/.local (~ does not expand in every shell)")
endif()
cmake_path(SET PREFIX NORMALIZE "${PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" PREFIX "${PREFIX}")
if(DESTDIR)
  get_filename_component(DESTDIR "${DESTDIR}" ABSOLUTE)
  string(REGEX REPLACE "/$" "" DESTDIR "${DESTDIR}")
endif()
string(SHA1 key "${DESTDIR}|${PREFIX}")
set(LIST "${BUILD}/installs/${key}.txt")
set(WHERE "PREFIX=${PREFIX}")
if(DESTDIR)
  string(APPEND WHERE " DESTDIR=${DESTDIR}")
endif()

# Every path of the list must lie in the prefix: a damaged list must not
# steer a removal elsewhere.
function(check_in_prefix path)
  cmake_path(IS_PREFIX PREFIX "${path}" NORMALIZE inside)
  if(NOT inside OR path STREQUAL PREFIX)
    message(FATAL_ERROR "${path} is not inside ${PREFIX}; ${LIST} is damaged")
  endif()
endfunction()

# The files an install of the build under PREFIX writes, found by installing
# into a scratch folder.
function(files_to_install out_var)
  set(scratch "${BUILD}/install-scratch")
  file(REMOVE_RECURSE "${scratch}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${scratch} ${CMAKE_COMMAND} --install ${BUILD}
            --prefix ${PREFIX}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  file(REMOVE_RECURSE "${scratch}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing into ${scratch} failed")
  endif()
  file(STRINGS "${BUILD}/install_manifest.txt" files)
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# A folder an install created lies in the prefix, or is the prefix or one
# above it that DESTDIR lacked.
function(check_folder path)
  cmake_path(IS_PREFIX PREFIX "${path}" NORMALIZE inside)
  cmake_path(IS_PREFIX path "${PREFIX}" NORMALIZE above)
  if(NOT inside AND NOT above)
    message(FATAL_ERROR "${path} is neither inside ${PREFIX} nor above it; ${LIST} is damaged")
  endif()
endfunction()

function(read_list files_var folders_var)
  set(files)
  set(folders)
  if(EXISTS "${LIST}")
    file(STRINGS "${LIST}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^folder (.+)$")
        list(APPEND folders "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^file (.+)$")
        list(APPEND files "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  set(${files_var} ${files} PARENT_SCOPE)
  set(${folders_var} ${folders} PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "install")
  files_to_install(planned)
  # The folders this install creates: each file's missing parents.
  read_list(listed_files new_folders)
  foreach(file IN LISTS planned)
    check_in_prefix("${file}")
    get_filename_component(folder "${file}" DIRECTORY)
    while(NOT folder STREQUAL "/" AND NOT IS_DIRECTORY "${DESTDIR}${folder}")
      list(APPEND new_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install ${BUILD}
            --prefix ${PREFIX} --strip
    RESULT_VARIABLE rc)
  file(STRINGS "${BUILD}/install_manifest.txt" installed)
  # A failed install may have written part of its files: they are listed too.
  list(APPEND listed_files ${installed} ${planned})
  list(REMOVE_DUPLICATES listed_files)
  list(REMOVE_DUPLICATES new_folders)
  set(text "# make install with ${WHERE}\n")
  foreach(file IN LISTS listed_files)
    string(APPEND text "file ${file}\n")
  endforeach()
  foreach(folder IN LISTS new_folders)
    string(APPEND text "folder ${folder}\n")
  endforeach()
  file(WRITE "${LIST}" "${text}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the install failed; make uninstall with the same ${WHERE} removes "
                        "what it wrote")
  endif()
  message(STATUS "Listed in ${LIST}: make uninstall with the same ${WHERE} removes it all")
elseif(ACTION STREQUAL "uninstall")
  if(NOT EXISTS "${LIST}")
    message(FATAL_ERROR "nothing to uninstall: no make install with ${WHERE} from ${BUILD}")
  endif()
  read_list(files folders)
  foreach(file IN LISTS files)
    check_in_prefix("${file}")
    set(file "${DESTDIR}${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
      if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(FATAL_ERROR "could not remove ${file}")
      endif()
    endif()
  endforeach()
  # The deepest folders first, each only when nothing else has come into it.
  list(SORT folders ORDER DESCENDING)
  foreach(folder IN LISTS folders)
    check_folder("${folder}")
    set(folder "${DESTDIR}${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
      message(STATUS "Removing ${folder}/")
      file(REMOVE_RECURSE "${folder}")
    elseif(IS_DIRECTORY "${folder}")
      message(STATUS "Keeping ${folder}/: it holds more than this install put there")
    endif()
  endforeach()
  file(REMOVE "${LIST}")
else()
  message(FATAL_ERROR "ACTION is '${ACTION}'; it takes install or uninstall")
endif()

# Install rules and the Debian package. Included from the top-level CMakeLists.txt, so the
# targets of every folder are known here by name.
#
#   cmake --install BUILD --prefix P   programs in P/bin, their files in P/share/quellmark
#   cpack -G DEB (in BUILD)            quellmark_<version>_amd64.deb
#
# The programs find share/quellmark from bin/ (see common/folders.h); they never write there.

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(_program Tallymere Corvelle Rowlook meter_simulator_cli)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Language files, definition files, the demo's templates, scenario and telegrams, the sample
# record file. Translation lists waiting in data/language/pending/ only feed
# tools/merge_texts.py.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quellmark
        PATTERN pending EXCLUDE)

set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
foreach(_name tallymere corvelle rowlook)
  install(FILES ${_packaging}/desktop/${_name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_packaging}/icons/${_name}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()

# Manual pages and the package's changelog carry the project version; Debian wants them
# compressed with gzip -9n (no time stamp, so the package builds the same twice).
set(_compressed "")
function(_quellmark_gzip input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${input} ${output}
                     DEPENDS ${input} VERBATIM)
  set(_compressed ${_compressed} ${output} PARENT_SCOPE)
endfunction()
foreach(_page Tallymere Corvelle Rowlook meter-simulator)
  configure_file(${_packaging}/man/${_page}.1.in ${_generated}/man/${_page}.1 @ONLY)
  _quellmark_gzip(${_generated}/man/${_page}.1 ${_generated}/man/${_page}.1.gz)
  install(FILES ${_generated}/man/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${_packaging}/debian/changelog.in ${_generated}/changelog @ONLY)
_quellmark_gzip(${_generated}/changelog ${_generated}/changelog.gz)
add_custom_target(packaging_files ALL DEPENDS ${_compressed})
install(FILES ${_generated}/changelog.gz ${_packaging}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quellmark)

# The Debian package. dpkg-shlibdeps finds the libraries; 7-Zip is started as a program
# for backups, so no library link names it.
set(CPACK_PACKAGE_NAME quellmark)
set(CPACK_PACKAGE_VENDOR "Quellmark developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "M-Bus meter readout station and viewers")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads M-Bus meters (EN 13757-2 frames, EN 13757-3 records) over serial\n"
    "lines on a schedule and keeps every reading in TAB-separated record files.\n"
    "\n"
    "Tallymere is the readout station, Corvelle shows the readings as tables\n"
    "and charts, Rowlook shows a TAB-separated file in aligned columns, and\n"
    "meter-simulator simulates meters on a pseudo-terminal.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quellmark developers <quellmark@example.org>")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What `cmake --install` puts where, and the packages scripts/package makes with CPack: on
# Linux the programs, their manual pages (written by help2man from each program's --help and the
# sections of data/man), the desktop entry, the icon, the AppStream metadata and the documents a
# Debian package carries; for Windows the two .exe files with the README and the licence as text.

set(ORVEN_APP_ID io.github.orven_m42.OrvenM42)
set(ORVEN_CONTACT "ORVEN M42 maintainers <maintainers@users.noreply.c-seed-2e3d904b.example>")
set(data ${PROJECT_SOURCE_DIR}/data)

if(WIN32)
  foreach(program orven-m42 orven-m42-cli)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION .)
    endif()
  endforeach()
  # Text files as Notepad opens them: CRLF line ends, a .txt name.
  foreach(text README.md LICENSE)
    get_filename_component(name ${text} NAME_WE)
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_BINARY_DIR}/package/${name}.txt "${content}")
    install(FILES ${CMAKE_BINARY_DIR}/package/${name}.txt DESTINATION .)
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME orven-m42-${PROJECT_VERSION}-windows-x86_64)
else()
  include(GNUInstallDirs)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/orven-m42)
  set(generated ${CMAKE_BINARY_DIR}/install-data)
  file(MAKE_DIRECTORY ${generated})
  set(programs orven-m42-cli)
  if(TARGET orven-m42)
    list(APPEND programs orven-m42)
  endif()
  if(TARGET orven-m42-sim)
    list(APPEND programs orven-m42-sim)
  endif()
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The metrics server of `serve`, loaded by orven-m42-cli from bin/../LIBEXECDIR/orven-m42: a
  # private module, outside the linker's folders, so the package runs no ldconfig for it.
  if(TARGET orven-m42-metrics)
    install(TARGETS orven-m42-metrics LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/orven-m42)
  endif()

  set(outputs)
  # A manual page per program. Under the sanitizers the programs' exit after printing the help
  # would report Qt's and CLI11's static objects as leaks.
  find_program(ORVEN_HELP2MAN help2man)
  if(ORVEN_HELP2MAN)
    set(summary_orven-m42 "configure and watch an ORVEN M42 panel meter in a window")
    set(summary_orven-m42-cli "read, watch, log and write an ORVEN M42 panel meter")
    set(summary_orven-m42-sim "play an ORVEN M42 panel meter on a pseudo-terminal")
    # The command-line tool's page has every subcommand's options too.
    set(help_orven-m42 --help)
    set(help_orven-m42-cli --help-all)
    set(help_orven-m42-sim --help)
    foreach(program ${programs})
      set(page ${generated}/${program}.1)
      # The sections the help does not give (exit status, files, examples, ...) come from
      # data/man/PROGRAM.h2m.
      set(include ${data}/man/${program}.h2m)
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${ORVEN_HELP2MAN} --no-info
                --help-option=${help_${program}} "--name=${summary_${program}}"
                --include=${include} --output=${page} $<TARGET_FILE:${program}>
        COMMAND gzip -9nf ${page}
        DEPENDS ${program} ${include}
        COMMENT "Writing the manual page of ${program}"
        VERBATIM)
      list(APPEND outputs ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
  else()
    message(WARNING "help2man not found (scripts/setup installs it): no manual pages")
  endif()

  # The changelog, compressed without a time stamp so that the package builds the same twice.
  add_custom_command(
    OUTPUT ${generated}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${data}/changelog ${generated}/changelog
    COMMAND gzip -9nf ${generated}/changelog
    DEPENDS ${data}/changelog
    VERBATIM)
  list(APPEND outputs ${generated}/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${data}/copyright
                ${generated}/changelog.gz
          DESTINATION ${docdir})

  if(TARGET orven-m42)
    add_custom_command(
      OUTPUT ${generated}/orven-m42.png
      COMMAND orven-m42-icon ${generated}/orven-m42.png
      DEPENDS orven-m42-icon
      VERBATIM)
    list(APPEND outputs ${generated}/orven-m42.png)
    install(FILES ${generated}/orven-m42.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/48x48/apps)
    install(FILES ${data}/orven-m42.svg
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
    install(FILES ${data}/${ORVEN_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    install(FILES ${data}/${ORVEN_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  endif()
  add_custom_target(orven_install_data ALL DEPENDS ${outputs})

  # serve as a service, with the MQTT bridge and without: the units, and an example of the
  # options file each reads.
  install(FILES ${PROJECT_SOURCE_DIR}/dist/systemd/orven-m42-mqtt@.service
                ${PROJECT_SOURCE_DIR}/dist/systemd/orven-m42-serve@.service
          DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/systemd/example.conf DESTINATION ${docdir}/examples
          RENAME mqtt.conf)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/systemd/example-serve.conf
          DESTINATION ${docdir}/examples RENAME serve.conf)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The register descriptions are Chinese: the window needs a font with CJK glyphs, which none
  # of the libraries brings.
  # orven-m42-cli loads libmosquitto when its mqtt subcommand connects, so dpkg-shlibdeps does
  # not see it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, libmosquitto1")
endif()

set(CPACK_PACKAGE_NAME orven-m42)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVEN_CONTACT})
set(CPACK_PACKAGE_VENDOR "ORVEN M42 maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and watch an ORVEN M42 digital panel meter")
# The package's long description (dpkg-deb --field shows it), read as it is written: the CTest
# test package_description_is_the_text_written compares the two.
file(READ ${PROJECT_SOURCE_DIR}/dist/debian/description.txt CPACK_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
include(CPack)

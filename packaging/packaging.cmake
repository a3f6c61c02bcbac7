# The Debian packages, made from the build folder by `cpack -G DEB`
# (scripts/package.sh):
#
#   tarvelo       the commands in /usr/lib/tarvelo/ with links in /usr/bin/,
#                 the settings file /etc/tarvelo/qwin2026.ini (a conffile,
#                 0640 root:tarvelo) and its link beside the commands, the
#                 manual pages (Hungarian and English), the systemd service
#                 and timer templates tarvelo-update@ of the unattended
#                 monthly import, run as the system user tarvelo;
#   tarvelo-gui   the separately loaded Qt window module, when the build has
#                 one (a Recommends of tarvelo).
#
# Every command of the list below that the build has is packaged with its
# manual page packaging/man/<command>.1 (English) and
# packaging/man/hu/<command>.1 (Hungarian).
include_guard(GLOBAL)

set(TARVELO_COMMANDS tarvelo qwin-settings qwin-dbinfo qwin-data qwin-sign)
set(TARVELO_PACKAGE_VERSION 2026.27.0)  # program year and program version
set(tarvelo_libexec lib/tarvelo)
set(tarvelo_settings_file qwin2026.ini)
set(pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(pkg_bin ${PROJECT_BINARY_DIR}/packaging)

# gzip -9n of a file into the packaging build folder, as Debian wants
# manual pages and changelogs (no name or time stamp in the header).
function(tarvelo_gzip src dest outvar)
  add_custom_command(OUTPUT ${dest}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_bin}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${src} ${dest}
    DEPENDS ${src} VERBATIM)
  set(${outvar} ${dest} PARENT_SCOPE)
endfunction()

# A manual page added later takes effect at the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg_src}/man ${pkg_src}/man/hu)

set(pkg_generated)
foreach(cmd IN LISTS TARVELO_COMMANDS)
  if(NOT TARGET ${cmd})
    continue()
  endif()
  install(TARGETS ${cmd} RUNTIME DESTINATION ${tarvelo_libexec} COMPONENT tarvelo)
  file(MAKE_DIRECTORY ${pkg_bin}/bin ${pkg_bin}/man/hu)
  file(CREATE_LINK ../${tarvelo_libexec}/${cmd} ${pkg_bin}/bin/${cmd} SYMBOLIC)
  install(FILES ${pkg_bin}/bin/${cmd} DESTINATION bin COMPONENT tarvelo)
  foreach(lang en hu)
    set(page ${pkg_src}/man/${cmd}.1)
    set(gz ${pkg_bin}/man/${cmd}.1.gz)
    set(dest share/man/man1)
    if(lang STREQUAL hu)
      set(page ${pkg_src}/man/hu/${cmd}.1)
      set(gz ${pkg_bin}/man/hu/${cmd}.1.gz)
      set(dest share/man/hu/man1)
    endif()
    if(NOT EXISTS ${page})
      message(WARNING "packaging: ${cmd} has no manual page ${page}")
      continue()
    endif()
    tarvelo_gzip(${page} ${gz} gz)
    list(APPEND pkg_generated ${gz})
    install(FILES ${gz} DESTINATION ${dest} COMPONENT tarvelo)
  endforeach()
endforeach()

# The settings file: the conffile under /etc and the link beside the
# commands, through which the programs read it (a write through the link
# replaces the file under /etc).
install(FILES ${pkg_src}/${tarvelo_settings_file} DESTINATION /etc/tarvelo
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT tarvelo)
file(CREATE_LINK /etc/tarvelo/${tarvelo_settings_file} ${pkg_bin}/${tarvelo_settings_file} SYMBOLIC)
install(FILES ${pkg_bin}/${tarvelo_settings_file} DESTINATION ${tarvelo_libexec} COMPONENT tarvelo)

# The embedded engine's lock folder for the tarvelo group, at every boot.
install(FILES ${pkg_src}/tarvelo-tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME tarvelo.conf COMPONENT tarvelo)

# The unattended monthly import per firm: the service and timer templates
# (an instance per file /etc/tarvelo/firms/INSTANCE.conf, which the
# administrator writes; the folder comes with the package).
install(FILES ${pkg_src}/systemd/tarvelo-update@.service ${pkg_src}/systemd/tarvelo-update@.timer
  DESTINATION lib/systemd/system COMPONENT tarvelo)
install(DIRECTORY DESTINATION /etc/tarvelo/firms COMPONENT tarvelo)
install(FILES ${pkg_src}/systemd/firm.conf.example DESTINATION share/doc/tarvelo/examples COMPONENT tarvelo)

# The localization dictionary's folder beside the commands (the program
# would otherwise try to create it under /usr at every start).
install(DIRECTORY DESTINATION ${tarvelo_libexec}/Language COMPONENT tarvelo)

# Copyright and changelog of each package.
tarvelo_gzip(${pkg_src}/changelog ${pkg_bin}/changelog.gz changelog_gz)
list(APPEND pkg_generated ${changelog_gz})
add_custom_target(tarvelo-package-files ALL DEPENDS ${pkg_generated})

# The separately loaded window modules (the Qt GUI) form tarvelo-gui.
# Debian's hardening flags (dpkg-buildflags with hardening=+all) for every
# target the project builds, the static libraries the commands link
# included: fortified C library calls, stack protector and stack clash
# protection, control-flow protection, format checks, and a read-only
# relocation table bound at start-up. Position-independent executables are
# the compiler's default here. Fortification needs the optimiser.
set(tarvelo_hardening_compile -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
  -Werror=format-security)
set(tarvelo_hardening_link -Wl,-z,relro -Wl,-z,now)
function(tarvelo_harden dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${t} PRIVATE ${tarvelo_hardening_compile})
      target_compile_definitions(${t} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${t} PRIVATE ${tarvelo_hardening_link})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tarvelo_harden(${sub})
  endforeach()
endfunction()
tarvelo_harden(${PROJECT_SOURCE_DIR})

set(gui_modules)
function(tarvelo_collect_modules dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL MODULE_LIBRARY)
      set(gui_modules ${gui_modules} ${t} PARENT_SCOPE)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tarvelo_collect_modules(${sub})
    set(gui_modules ${gui_modules} PARENT_SCOPE)
  endforeach()
endfunction()
tarvelo_collect_modules(${PROJECT_SOURCE_DIR})

set(components tarvelo)
foreach(component tarvelo gui)
  if(component STREQUAL gui)
    if(NOT gui_modules)
      continue()
    endif()
    install(TARGETS ${gui_modules} LIBRARY DESTINATION ${tarvelo_libexec} COMPONENT gui)
    list(APPEND components gui)
    set(doc share/doc/tarvelo-gui)
  else()
    set(doc share/doc/tarvelo)
  endif()
  install(FILES ${pkg_src}/copyright DESTINATION ${doc} COMPONENT ${component})
  install(FILES ${changelog_gz} DESTINATION ${doc} COMPONENT ${component})
  # Lintian's word on binaries that are hardened but have nothing to fortify.
  if(component STREQUAL gui)
    install(FILES ${pkg_src}/lintian/tarvelo-gui DESTINATION share/lintian/overrides COMPONENT gui)
  else()
    install(FILES ${pkg_src}/lintian/tarvelo DESTINATION share/lintian/overrides COMPONENT tarvelo)
  endif()
endforeach()

# ---- CPack --------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelo)
set(CPACK_PACKAGE_VERSION ${TARVELO_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvelo developers <tarvelo@example.org>")
set(CPACK_PACKAGE_VENDOR "Tarvelo")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TARVELO_PACKAGE_NAME tarvelo)
# CPack indents the lines after the first (the synopsis) itself.
set(CPACK_COMPONENT_TARVELO_DESCRIPTION "official monthly fuel prices into a firm's Firebird database
Tarvelo downloads the Hungarian tax authority's (NAV) monthly fuel price
table and stores the prices in the firm's Firebird database, asking before
it replaces a stored price. The trip-log program starts it; the
administrator commands show and change the installation settings and the
database. Members of the tarvelo group may read the settings and use the
embedded Firebird engine.")
# Maintainer scripts need addgroup and setfacl; the Firebird client and
# libcurl are opened at their first use (not linked), so they are named
# here; the rest comes from the binaries.
set(CPACK_DEBIAN_TARVELO_PACKAGE_DEPENDS "adduser, acl, libfbclient2, libcurl4")
set(tarvelo_recommends "firebird3.0-server-core")
if(gui_modules)
  string(APPEND tarvelo_recommends ", tarvelo-gui")
endif()
set(CPACK_DEBIAN_TARVELO_PACKAGE_RECOMMENDS "${tarvelo_recommends}")
set(CPACK_DEBIAN_TARVELO_PACKAGE_SUGGESTS "firebird3.0-server")
configure_file(${pkg_src}/debian/conffiles ${pkg_bin}/control/conffiles COPYONLY)
foreach(script postinst prerm postrm)
  file(COPY ${pkg_src}/debian/${script} DESTINATION ${pkg_bin}/control
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_TARVELO_PACKAGE_CONTROL_EXTRA
  ${pkg_bin}/control/conffiles ${pkg_bin}/control/postinst ${pkg_bin}/control/prerm ${pkg_bin}/control/postrm)
set(CPACK_DEBIAN_TARVELO_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_GUI_PACKAGE_NAME tarvelo-gui)
set(CPACK_COMPONENT_GUI_DESCRIPTION "Qt window for Tarvelo
The graphical status window and question boxes of Tarvelo. Without it
Tarvelo runs in the console, so a server without a display needs no Qt.")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "tarvelo (= ${TARVELO_PACKAGE_VERSION})")
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION misc)
# Without the ldconfig scripts CPack would add (see the script).
set(CPACK_POST_BUILD_SCRIPTS ${pkg_src}/gui-package-scripts.cmake)

include(CPack)

# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack gives every package with a shared object under /usr/lib a postinst
# and a postrm that run ldconfig. The window module of tarvelo-gui is loaded
# by its path beside the commands, never through the linker's cache, so
# those scripts have nothing to do (lintian warns of both), and the postrm
# alone keeps a removed tarvelo-gui in dpkg's state "rc" (configuration
# files remain) although the package has none. The package is made again
# without them; its files, their owners and modes stay as CPack made them.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^${CPACK_DEBIAN_GUI_PACKAGE_NAME}_.*\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE before RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: dpkg-deb could not unpack the package")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}"
    OUTPUT_QUIET RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${tree}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: dpkg-deb could not make the package again")
  endif()
  execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE after)
  # The listing without the time stamps (the folders dpkg-deb made anew)
  # and without the root folder, which only dpkg-deb lists.
  foreach(listing before after)
    string(REGEX REPLACE "[0-9-]+ [0-9:]+ " "" ${listing} "${${listing}}")
    string(REGEX REPLACE "[^\n]* \\./\n" "" ${listing} "${${listing}}")
  endforeach()
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "${name}: the package made again differs in its files:\n${before}\n---\n${after}")
  endif()
endforeach()

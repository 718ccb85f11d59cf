# Run by cpack after it made the Debian package (CPACK_POST_BUILD_SCRIPTS, with the
# packages in CPACK_PACKAGE_FILES): takes out the postinst and postrm that do nothing but
# run ldconfig, and makes the package again from the same files (dpkg-deb keeps their
# modes; the owner is root, as cpack makes it).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${package} failed")
  endif()
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      # Only the lines cpack writes: the interpreter, set -e, the ldconfig call.
      string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n|[ \t\n]" ""
             rest "${text}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${script} of ${package} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE "${path}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${tree}")
  if(failed)
    message(FATAL_ERROR "dpkg-deb --build ${package} failed")
  endif()
endforeach()

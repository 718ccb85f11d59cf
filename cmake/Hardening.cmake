# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on:
# fortified C library calls (_FORTIFY_SOURCE), the strong stack protector, format checks,
# and relocations resolved at start and then read-only (relro, bindnow). The build type
# keeps choosing the optimisation and the debugging information (-O, -g); fortification
# needs the optimiser, so a Debug build goes without it. The fuzz builds go without all of
# it: their sanitizers check the same things their own way.
option(ORBIQUA_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(ORBIQUA_HARDENING AND NOT ORBIQUA_FUZZ)
  find_program(ORBIQUA_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT ORBIQUA_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) gives the hardening flags; "
                        "install it (scripts/install-deps.sh) or configure with -DORBIQUA_HARDENING=OFF")
  endif()
  function(orbiqua_buildflags name out)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
              "${ORBIQUA_DPKG_BUILDFLAGS}" --get ${name}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O)")
    set(${out} "${flags}" PARENT_SCOPE)
  endfunction()
  orbiqua_buildflags(CPPFLAGS orbiqua_cppflags)
  orbiqua_buildflags(CFLAGS orbiqua_cflags)
  orbiqua_buildflags(CXXFLAGS orbiqua_cxxflags)
  orbiqua_buildflags(LDFLAGS orbiqua_ldflags)
  foreach(flag IN LISTS orbiqua_cppflags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    else()
      add_compile_options("${flag}")
    endif()
  endforeach()
  foreach(flag IN LISTS orbiqua_cflags)
    add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flag}>")
  endforeach()
  foreach(flag IN LISTS orbiqua_cxxflags)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
  endforeach()
  add_link_options(${orbiqua_ldflags})
  message(STATUS "Hardening flags: ${orbiqua_cppflags} ${orbiqua_cxxflags} ${orbiqua_ldflags}")
endif()

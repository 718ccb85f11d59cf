# One static library per subsystem folder, made of every .cpp in it (sub-folders
# included, except main/ which holds the programs' entry points). A library links the
# libraries below it, never one above (scripts/check-layers.sh checks the includes).
function(orbiqua_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/${name}/*.cc")
  list(FILTER srcs EXCLUDE REGEX "/${name}/main/")
  if(srcs)
    add_library(orbiqua_${name} STATIC ${srcs})
    target_include_directories(orbiqua_${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(orbiqua_${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(orbiqua_${name} INTERFACE)
    target_include_directories(orbiqua_${name} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(orbiqua_${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# The engine's headers are large: the renderer's libraries share one precompiled
# header, owned by a small object library of its own.
function(orbiqua_precompile_engine_headers)
  add_library(orbiqua_pch OBJECT "${CMAKE_SOURCE_DIR}/cmake/engine_pch.cpp")
  target_link_libraries(orbiqua_pch PUBLIC orbiqua::deps_renderer)
  target_precompile_headers(orbiqua_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/engine_pch.h")
  # clang writes the time into a precompiled header, and the compiler cache then misses for
  # every file that uses it in a fresh checkout; without it the header is the same each time.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(orbiqua_pch PRIVATE -Xclang -fno-pch-timestamp)
  endif()
  foreach(sub services engine sky scene shell)
    get_target_property(type orbiqua_${sub} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_precompile_headers(orbiqua_${sub} REUSE_FROM orbiqua_pch)
    endif()
  endforeach()
endfunction()

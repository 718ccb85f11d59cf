# Every outside library the system uses is found here, once, and handed to the
# subsystems through three interface targets:
#   orbiqua::deps_platform  what platform/ calls (X11, cairo, GLib/GIO, JSON)
#   orbiqua::deps_renderer  the renderer's libraries (engine, data formats, the splash's
#                           JPEG decoder)
#   orbiqua::deps_frontend  the front end (GTK 3, TinyXML, libcurl)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(OGRE 1.12 REQUIRED CONFIG
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/OGRE/cmake /usr/lib/x86_64-linux-gnu/OGRE/cmake)
if(NOT OGRE_PLUGIN_DIR)
  message(FATAL_ERROR "OGRE_PLUGIN_DIR is not set by the OGRE package")
endif()
foreach(plugin RenderSystem_GL3Plus Codec_STBI)
  if(NOT EXISTS "${OGRE_PLUGIN_DIR}/${plugin}.so")
    message(FATAL_ERROR "OGRE plug-in ${plugin} is missing from ${OGRE_PLUGIN_DIR}")
  endif()
endforeach()

find_package(Protobuf REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(CURL REQUIRED)
find_package(X11 REQUIRED COMPONENTS Xrandr Xext Xss Xtst)

pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-xlib)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(OIS REQUIRED IMPORTED_TARGET OIS)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg)
pkg_check_modules(PULSE IMPORTED_TARGET libpulse-simple libpulse)
pkg_check_modules(ALSA IMPORTED_TARGET alsa)

add_library(orbiqua_deps_platform INTERFACE)
target_link_libraries(orbiqua_deps_platform INTERFACE
  Threads::Threads X11::X11 X11::Xrandr X11::Xext X11::Xss X11::Xtst
  PkgConfig::CAIRO PkgConfig::GIO nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})
add_library(orbiqua::deps_platform ALIAS orbiqua_deps_platform)

add_library(orbiqua_deps_renderer INTERFACE)
target_link_libraries(orbiqua_deps_renderer INTERFACE
  orbiqua_deps_platform OgreMain OgreOverlay
  protobuf::libprotobuf SQLite::SQLite3 Boost::headers
  pugixml::pugixml PkgConfig::OIS ZLIB::ZLIB JPEG::JPEG)
# OGRE's mesh LOD generator, linked only: its headers are named by their path under OGRE's,
# so that the compile lines (and the precompiled header) stay as they are.
target_link_libraries(orbiqua_deps_renderer INTERFACE $<LINK_ONLY:OgreMeshLodGenerator>)
target_compile_definitions(orbiqua_deps_renderer INTERFACE
  ORBIQUA_OGRE_PLUGIN_DIR="${OGRE_PLUGIN_DIR}")
add_library(orbiqua::deps_renderer ALIAS orbiqua_deps_renderer)

add_library(orbiqua_deps_frontend INTERFACE)
target_link_libraries(orbiqua_deps_frontend INTERFACE
  orbiqua_deps_platform PkgConfig::GTK3 PkgConfig::TINYXML CURL::libcurl)
add_library(orbiqua::deps_frontend ALIAS orbiqua_deps_frontend)

# Sound output for the audio library: PulseAudio where it is, else ALSA.
add_library(orbiqua_deps_audio INTERFACE)
target_link_libraries(orbiqua_deps_audio INTERFACE PkgConfig::VORBIS Threads::Threads)
if(PULSE_FOUND)
  target_link_libraries(orbiqua_deps_audio INTERFACE PkgConfig::PULSE)
  target_compile_definitions(orbiqua_deps_audio INTERFACE ORBIQUA_AUDIO_PULSE=1)
endif()
if(ALSA_FOUND)
  target_link_libraries(orbiqua_deps_audio INTERFACE PkgConfig::ALSA)
  target_compile_definitions(orbiqua_deps_audio INTERFACE ORBIQUA_AUDIO_ALSA=1)
endif()
add_library(orbiqua::deps_audio ALIAS orbiqua_deps_audio)

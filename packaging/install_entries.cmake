# Run at install time (cmake --install, cpack): writes the desktop entries with the full
# paths of the commands under the prefix being installed to and installs them. The
# autostart entry goes to <prefix>/etc/xdg/autostart, or to /etc/xdg/autostart when the
# prefix is /usr (where the desktop looks for it).
set(prefix "${CMAKE_INSTALL_PREFIX}")
# An Exec line quotes the paths; characters that would need escapes there are refused.
if(prefix MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "The install prefix ${prefix} holds a character that a desktop entry cannot carry")
endif()
set(ORBIQUA_EXEC_SETTINGS "\"${prefix}/bin/orbiqua-settings\"")
set(ORBIQUA_EXEC_WALLPAPER "\"${prefix}/bin/orbiqua-wallpaper\"")
set(ORBIQUA_EXEC_SCREENSAVER "\"${prefix}/${ORBIQUA_PRIVATE_DIR}/Orbiqua 3D Screensaver.scr\" /s")
# A folder of this install's own: two installs at once to different prefixes do not mix.
string(RANDOM LENGTH 12 token)
set(stage "${ORBIQUA_ENTRY_STAGING}/${token}")
foreach(entry orbiqua-settings orbiqua-wallpaper orbiqua-screensaver)
  configure_file("${ORBIQUA_ENTRY_SOURCES}/${entry}.desktop.in" "${stage}/${entry}.desktop" @ONLY)
endforeach()
file(INSTALL "${stage}/orbiqua-settings.desktop" "${stage}/orbiqua-wallpaper.desktop"
     DESTINATION "${prefix}/share/applications")
if(prefix STREQUAL "/usr")
  set(autostart "/etc/xdg/autostart")
else()
  set(autostart "${prefix}/etc/xdg/autostart")
endif()
file(INSTALL "${stage}/orbiqua-screensaver.desktop" DESTINATION "${autostart}")
file(REMOVE_RECURSE "${stage}")

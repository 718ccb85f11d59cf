# The display tests that scripts/sanitize-tests.sh runs in the sanitizer build as well: they
# carry the label "sanitize" beside "display". Under the sanitizers the whole display suite
# takes more than twice as long as without them (each start of the renderer program on the
# built content about half a minute), more than CI allows; these stand for it: the renderer
# program from its start to its close with the whole scene, the application and every layer
# of the scene on the built content, the front end's dialogs, damaged input and archives, and
# the loading of packs. Each entry is a regular expression on a test's full name.
set(ORBIQUA_SANITIZE_DISPLAY_TESTS
  # The renderer program with the whole scene, started and closed as the front end does it.
  "^RendererProgramTest\\.ScreensaverCoversEveryMonitorAndEndsWithZeroOnClose$"
  # The application and the engine from start-up to shut-down in the test's own process.
  "^BaseApplicationTest\\.(StartsTheEngineInTheWindowsAppendedBeforeAndAfter|AFrameThatThrowsIsLoggedOnceAndTheFramesGoOn)$"
  "^EngineStartupTest\\."
  # The layers of the scene on the built content.
  "^CoreLayer\\."
  "^LifeLayersTest\\."
  "^RirodozLayerTest\\."
  "^PlanesDisplay\\."
  # The front end: the settings dialog saving and failing to save, the program's switches.
  "^SettingsDialogTest\\.(OpensWithTheStoredSettingsAndEveryMonitorAndOkSavesAndTellsTheRenderer|AFailedSaveShowsTheErrorAndPostsNoReloadNotice)$"
  "^FrontEndDisplayTest\\."
  # A damaged archive, at the renderer's start and at the engine's.
  "^Damages/DamagedInputTest\\..*/ArchiveCutInHalf( |$)"
  "^Archives/BadArchiveTest\\."
  # The loading of packs, whole, missing and damaged, of their images, and of the built content.
  "^SceneLoaderDisplayTest\\.(LoadsAPackInOrder|MissingFileIsReportedAndBuildsNothing|UnparsableFileRaisesAnErrorThatNamesIt|FailureWhileBuildingRaisesThePacksError|TextureFromThePackAndMissingTextures|TruncatedImagesGiveNoTexture|DecodedCompressedImageKeepsItsLevels)$"
  "^SceneMeshesDisplay\\."
  "^BuiltContent\\.")

# What the sanitizer run builds (target orbiqua_sanitize_tests): every unit test program,
# the display test programs of the folders that hold the tests above, the programs, and the
# tools of the folders whose tests run tools (platform, shell); the other display test
# programs and the picture probes that only they run are left out of that build.
set(ORBIQUA_SANITIZE_DISPLAY_PROGRAMS engine scene shell frontend content)
set(ORBIQUA_SANITIZE_TOOL_FOLDERS platform shell)
add_custom_target(orbiqua_sanitize_tests)
add_dependencies(orbiqua_sanitize_tests orbiqua_renderer_exe orbiqua_frontend_exe)
foreach(sub platform services engine sky scene shell frontend analytics content packaging)
  if(TARGET orbiqua_${sub}_tests)
    add_dependencies(orbiqua_sanitize_tests orbiqua_${sub}_tests)
  endif()
endforeach()
foreach(sub ${ORBIQUA_SANITIZE_DISPLAY_PROGRAMS})
  if(TARGET orbiqua_${sub}_display_tests)
    add_dependencies(orbiqua_sanitize_tests orbiqua_${sub}_display_tests)
  endif()
endforeach()
foreach(sub ${ORBIQUA_SANITIZE_TOOL_FOLDERS})
  file(GLOB tool_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/tools/*.cpp")
  foreach(f ${tool_srcs})
    get_filename_component(tool ${f} NAME_WE)
    add_dependencies(orbiqua_sanitize_tests ${tool})
  endforeach()
endforeach()

# The names of the tests are known only once their programs list them (at build time), so
# the label is added when CTest reads the tests, after the lists of the test programs.
set(sanitize_labels "${CMAKE_CURRENT_BINARY_DIR}/sanitize_labels.cmake")
set(content "# Adds the label \"sanitize\" to the display tests of tests/sanitize_tests.cmake.\nset(patterns)\n")
foreach(pattern ${ORBIQUA_SANITIZE_DISPLAY_TESTS})
  string(APPEND content "list(APPEND patterns [==[${pattern}]==])\n")
endforeach()
set(lists "")
foreach(sub platform services engine sky scene shell frontend analytics content packaging)
  if(TARGET orbiqua_${sub}_display_tests)
    string(APPEND lists " orbiqua_${sub}_display_tests_TESTS")
  endif()
endforeach()
string(APPEND content "foreach(list${lists})
  foreach(test IN LISTS \${list})
    foreach(pattern IN LISTS patterns)
      if(test MATCHES \"\${pattern}\")
        set_tests_properties(\"\${test}\" PROPERTIES LABELS \"display;sanitize\")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
")
file(CONFIGURE OUTPUT "${sanitize_labels}" CONTENT "${content}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${sanitize_labels}")

# Packs the files of FOLDERS (a list; each folder with its subfolders; a later folder's file
# replaces an earlier one of the same name) flat, by file name, into the zip ARCHIVE, through
# the folder STAGING, where they are linked (or copied where links cannot be made). Run with
# cmake -P.
include("${CMAKE_CURRENT_LIST_DIR}/archive_files.cmake")
file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
set(names "")
foreach(folder ${FOLDERS})
  orbiqua_archive_files("${folder}" found)
  foreach(f ${found})
    get_filename_component(n "${f}" NAME)
    file(REMOVE "${STAGING}/${n}")
    file(CREATE_LINK "${f}" "${STAGING}/${n}" COPY_ON_ERROR)
    list(APPEND names "${n}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
file(REMOVE "${ARCHIVE}.part")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ARCHIVE}.part" --format=zip --mtime=2000-01-01 -- ${names}
  WORKING_DIRECTORY "${STAGING}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Packing ${ARCHIVE} failed")
endif()
file(RENAME "${ARCHIVE}.part" "${ARCHIVE}")

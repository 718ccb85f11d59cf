# orbiqua_archive_files(<folder> <variable> [CONFIGURE_DEPENDS]): the files of a resource
# folder and of every folder below it, sorted. The subfolders only sort the sources: an
# archive holds its files flat, by file name, so two files of one folder tree may not share
# a name; that stops the configure or the packing with both paths named.
function(orbiqua_archive_files folder variable)
  file(GLOB_RECURSE found LIST_DIRECTORIES false ${ARGN} "${folder}/*")
  list(SORT found)
  set(names "")
  set(paths "")
  foreach(f ${found})
    get_filename_component(n "${f}" NAME)
    list(FIND names "${n}" at)
    if(NOT at EQUAL -1)
      list(GET paths ${at} first)
      file(RELATIVE_PATH a "${folder}" "${first}")
      file(RELATIVE_PATH b "${folder}" "${f}")
      message(FATAL_ERROR "${folder}: \"${a}\" and \"${b}\" have the same name; the archive holds "
                          "its files by name only, so one of them has to be renamed")
    endif()
    list(APPEND names "${n}")
    list(APPEND paths "${f}")
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# Packs the Blender add-on into a zip that Blender installs as it is: the folder
# korval_fftdata/ with its Python files and its manifest.
#   cmake -DADDON_PARENT=<folder holding korval_fftdata> -DOUTPUT=<zip> -P addon_zip.cmake
# The zip is rewritten only when its contents change.
file(GLOB_RECURSE files RELATIVE "${ADDON_PARENT}" "${ADDON_PARENT}/korval_fftdata/*.py"
     "${ADDON_PARENT}/korval_fftdata/*.toml")
list(FILTER files EXCLUDE REGEX "/__pycache__/")
if(NOT files)
  message(FATAL_ERROR "no add-on files in ${ADDON_PARENT}/korval_fftdata")
endif()
list(SORT files)

set(scratch "${OUTPUT}.new")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${scratch}" --format=zip -- ${files}
                WORKING_DIRECTORY "${ADDON_PARENT}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${scratch}")
  message(FATAL_ERROR "could not write ${scratch}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${scratch}" "${OUTPUT}")
file(REMOVE "${scratch}")

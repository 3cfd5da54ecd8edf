# cmake --install puts the program, the manual page, the documentation, the Blender add-on zip
# and the preview tool in the usual GNU places, and nothing else; every file that states the
# version states the project's.
#   cmake -DBUILD=<build folder> -DSOURCE=<source folder> -DPREFIX=<scratch folder>
#         -DVERSION=<project version> [-DPYTHON=python3] -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

file(GLOB docs RELATIVE "${SOURCE}" "${SOURCE}/docs/*.md" "${SOURCE}/docs/*.png")
file(GLOB preview_modules RELATIVE "${SOURCE}/tools" "${SOURCE}/tools/korval_preview/*.py")
set(expected bin/korval bin/korval-preview share/korval/korval_fftdata.zip
             share/doc/korval/README.md share/doc/korval/CHANGELOG.md share/doc/korval/COPYING
             share/doc/korval/copyright)
foreach(doc ${docs})
  list(APPEND expected share/doc/korval/${doc})
endforeach()
foreach(module ${preview_modules})
  list(APPEND expected share/korval/${module})
endforeach()
find_program(GZIP gzip)
if(GZIP)
  list(APPEND expected share/man/man1/korval.1.gz share/man/man1/korval-preview.1.gz
                       share/doc/korval/changelog.gz)
else()
  list(APPEND expected share/man/man1/korval.1 share/man/man1/korval-preview.1
                       share/doc/korval/changelog)
endif()
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(program bin/korval bin/korval-preview)
  execute_process(COMMAND test -x "${PREFIX}/${program}" RESULT_VARIABLE not_executable)
  if(not_executable)
    message(FATAL_ERROR "${program} is not executable")
  endif()
endforeach()

# The installed preview tool finds its modules, and the data file reader inside the installed
# add-on zip, and reads a CSV file without writing anything beside itself.
if(PYTHON)
  execute_process(COMMAND "${PYTHON}" "${PREFIX}/bin/korval-preview" --help
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "the installed korval-preview does not start:\n${err}")
  endif()
  set(csv "${PREFIX}-preview.csv")
  file(WRITE "${csv}" "frame,time_s,band_1_22_65hz\n1,0,7\n2,0.04,9\n")
  execute_process(COMMAND "${PYTHON}" "${PREFIX}/bin/korval-preview" "${csv}" --fps=24
                          --video=/dev/null
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT err MATCHES "is at 25 fps, not the 24 fps given")
    message(FATAL_ERROR "the installed korval-preview does not read CSV:\n${err}")
  endif()
  file(GLOB_RECURSE written RELATIVE "${PREFIX}" "${PREFIX}/*")
  list(SORT written)
  if(NOT written STREQUAL installed)
    message(FATAL_ERROR "korval-preview wrote beside itself: ${written}")
  endif()
endif()

# The zip holds the add-on folder with every Python and manifest file, as Blender installs it.
file(GLOB_RECURSE addon RELATIVE "${SOURCE}/blender" "${SOURCE}/blender/korval_fftdata/*.py"
     "${SOURCE}/blender/korval_fftdata/*.toml")
list(FILTER addon EXCLUDE REGEX "/__pycache__/")
list(SORT addon)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${PREFIX}/share/korval/korval_fftdata.zip"
                OUTPUT_VARIABLE zipped RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the add-on zip does not open")
endif()
string(REGEX REPLACE "\n$" "" zipped "${zipped}")
string(REPLACE "\n" ";" zipped "${zipped}")
list(FILTER zipped EXCLUDE REGEX "/$")
list(SORT zipped)
if(NOT zipped STREQUAL addon)
  message(FATAL_ERROR "the add-on zip holds ${zipped}, the folder ${addon}")
endif()
set(scratch "${PREFIX}-unzip")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${PREFIX}/share/korval/korval_fftdata.zip"
                WORKING_DIRECTORY "${scratch}")
foreach(file ${addon})
  file(READ "${SOURCE}/blender/${file}" want HEX)
  file(READ "${scratch}/${file}" got HEX)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${file} differs in the zip")
  endif()
endforeach()

# The Debian changelog's latest entry is this version.
file(STRINGS "${SOURCE}/packaging/changelog" first LIMIT_COUNT 1)
if(NOT first MATCHES "^korval \\(${VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${first}\", not version ${VERSION}")
endif()

# Every other place that states the version states this one: the manual pages, the release
# notes' newest section, the add-on's manifest and its bl_info.
string(REPLACE "." "\\." version_pattern "${VERSION}")
string(REPLACE "." ", " version_tuple "${VERSION}")
set(places
    "docs/korval.1|^\\.TH KORVAL 1 \"[^\"]*\" \"korval ${version_pattern}\""
    "docs/korval-preview.1|^\\.TH KORVAL-PREVIEW 1 \"[^\"]*\" \"korval ${version_pattern}\""
    "CHANGELOG.md|^## ([0-9]+\\.[0-9]+\\.[0-9]+)"
    "blender/korval_fftdata/blender_manifest.toml|^version = \"${version_pattern}\"$"
    "blender/korval_fftdata/__init__.py|\"version\": \\(${version_tuple}\\),")
foreach(place ${places})
  string(REPLACE "|" ";" place "${place}")
  list(GET place 0 file)
  list(GET place 1 pattern)
  file(STRINGS "${SOURCE}/${file}" lines REGEX "${pattern}")
  list(LENGTH lines found)
  if(file STREQUAL "CHANGELOG.md" AND found GREATER 0)
    list(GET lines 0 newest)
    if(NOT newest MATCHES "^## ${version_pattern} ")
      message(FATAL_ERROR "CHANGELOG.md's newest section is \"${newest}\", not ${VERSION}")
    endif()
  elseif(NOT found EQUAL 1)
    message(FATAL_ERROR "${file} does not state version ${VERSION} (${found} matching lines)")
  endif()
endforeach()

# The manual page renders without a warning, has the usual sections, lists every option of
# OPTIONS in its synopsis, and gives man -k the entry it indexes.
#   cmake -DPAGE=korval.1 -DGROFF=groff [-DMAN=man] [-DLEXGROG=lexgrog] -P man_page_test.cmake
function(check_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what} (status ${status}):\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

check_run("groff warns" ${GROFF} -man -ww -z ${PAGE})

# The page as man shows it on a terminal, with every warning of the formatter turned on.
if(MAN)
  check_run("man warns" env MANWIDTH=80 ${MAN} --warnings=w -E UTF-8 -l ${PAGE})
else()
  check_run("groff fails" ${GROFF} -man -ww -Tutf8 -P-c -P-b -P-u ${PAGE})
endif()
set(text "${out}")
# -DRENDER_ONLY=ON: a page of another command, checked for warnings only.
if(RENDER_ONLY)
  return()
endif()

set(position -1)
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES
                "SEE ALSO")
  string(FIND "${text}" "\n${section}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "no section ${section}")
  elseif(at LESS position)
    message(FATAL_ERROR "section ${section} out of order")
  endif()
  set(position ${at})
endforeach()

string(REGEX MATCH "\nSYNOPSIS\n(.*)\nDESCRIPTION\n" synopsis "${text}")
set(synopsis "${CMAKE_MATCH_1}")
foreach(number SCALE BANDS VIDEO FEEDBACK)
  string(FIND "${synopsis}" "${number}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the synopsis lacks ${number}")
  endif()
endforeach()
string(REGEX MATCH "\nOPTIONS\n(.*)\nFILES\n" options "${text}")
string(REGEX MATCHALL "\n       --[a-z]+" documented "${CMAKE_MATCH_1}")
if(NOT documented)
  message(FATAL_ERROR "no option in OPTIONS")
endif()
foreach(option ${documented})
  string(STRIP "${option}" option)
  if(NOT synopsis MATCHES "${option}[]= \n]")
    message(FATAL_ERROR "the synopsis lacks ${option}")
  endif()
endforeach()

# mandb indexes what lexgrog reads from the NAME section.
if(LEXGROG)
  check_run("lexgrog fails" ${LEXGROG} ${PAGE})
  if(NOT out MATCHES ": \"korval - [^\"]+\"\n$")
    message(FATAL_ERROR "lexgrog finds no whatis entry: ${out}")
  endif()
endif()

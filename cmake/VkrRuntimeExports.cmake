# Writes the version script of a deliverable library for one runtime release:
# the registration entries and the names the runtime archive exports, that is
# its strong global symbols of default visibility (functions and tables marked
# VKR_API). Inline and template code instantiated inside the runtime (weak
# symbols) and everything of hidden visibility stays local.
#
#   cmake -DARCHIVE=<libvkrt_x.a> -DOUT=<file.map> -P VkrRuntimeExports.cmake
if(NOT ARCHIVE OR NOT OUT)
  message(FATAL_ERROR "ARCHIVE and OUT are required")
endif()
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -sW ${ARCHIVE} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${ARCHIVE}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +(FUNC|OBJECT|NOTYPE|TLS) +GLOBAL +DEFAULT +[0-9]+ +([^ ]+)$")
    list(APPEND names "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "/* Generated: exported names of ${ARCHIVE}. */\n{\n  global:\n    registerCallbacks_*;\n")
foreach(n IN LISTS names)
  string(APPEND text "    ${n};\n")
endforeach()
string(APPEND text "  local:\n    *;\n};\n")
# Keep the old file (and its time stamp) when nothing changed.
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()

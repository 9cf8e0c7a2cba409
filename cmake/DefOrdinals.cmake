# read_def_ordinals(DEF): ordinal_of_<name> for each export of a module-definition file's
# EXPORTS section, as "name @ordinal" rows give them (comments after ';' ignored). A macro,
# so the variables are the including script's.
macro(read_def_ordinals def)
  file(STRINGS "${def}" def_lines)
  set(def_in_exports OFF)
  foreach(def_line IN LISTS def_lines)
    string(REGEX REPLACE ";.*$" "" def_line "${def_line}")
    string(STRIP "${def_line}" def_line)
    if(def_line STREQUAL "EXPORTS")
      set(def_in_exports ON)
    elseif(def_in_exports AND def_line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)$")
      set(ordinal_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
  endforeach()
endmacro()

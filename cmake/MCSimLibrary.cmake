# Each library of mcsim is compiled once, as objects with hidden symbols, and linked twice:
#
#   NAME           the shared library a host loads. It exports only what the headers declare
#                  between MCSIM_PUBLIC_BEGIN and MCSIM_PUBLIC_END (mccommon/mcexport.h), so the
#                  component's internal helpers cannot clash with a host's own names.
#   NAME_internal  a static library of the same objects, for the tests, benchmarks and fuzzers
#                  that reach behind the interface. It links the _internal twins of the mcsim
#                  libraries it needs, so such a program holds one copy of everything.
#
#   mcsim_add_library(NAME SOURCES src... INCLUDE dir [PUBLIC deps...] [PRIVATE deps...])
#
# INCLUDE is the build tree's include folder; the installed one is set by MCSimInstall.cmake.
set(MCSIM_LIBRARY_NAMES mccommon mcthread mcxml mcmath mcsim)

function(mcsim_add_library name)
    cmake_parse_arguments(arg "" "INCLUDE" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${name}_objects OBJECT ${arg_SOURCES})
    set_target_properties(${name}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden)
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
    add_library(${name}_internal STATIC $<TARGET_OBJECTS:${name}_objects>)

    foreach(kind PUBLIC PRIVATE)
        set(internal_${kind} "")
        foreach(dep IN LISTS arg_${kind})
            if(dep IN_LIST MCSIM_LIBRARY_NAMES)
                list(APPEND internal_${kind} ${dep}_internal)
            else()
                list(APPEND internal_${kind} ${dep})
            endif()
        endforeach()
    endforeach()
    foreach(target ${name}_objects ${name})
        target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    endforeach()
    target_link_libraries(${name}_internal PUBLIC ${internal_PUBLIC} PRIVATE ${internal_PRIVATE})
    foreach(target ${name}_objects ${name} ${name}_internal)
        target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${arg_INCLUDE}>)
    endforeach()
endfunction()

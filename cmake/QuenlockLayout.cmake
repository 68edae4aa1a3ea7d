# The code layout of the helper and the libraries it runs.
#
# The helper stays resident for the whole session, and the kernel maps a file's pages in windows of 64 KiB around
# each first touch. The code the helper runs at start and in its usual work (the service container, the process
# link, unlocking, a sync, a listing, a search, the lock) sits in nearly every object file, so laid out in link
# order it touches most windows of the text. In the Release build each function of these targets gets a section
# of its own, and the linker places the functions listed in cmake/helper-code-order.ld together before the rest
# of the text, in the order the helper first calls them; the rest follows as before. Relative relocations are
# packed (DT_RELR), so the loader reads a few kilobytes of them where it read several hundred.
#
# The list is recorded from a real helper in the memory benchmarks' flows by scripts/layout-order. A function
# missing from it costs memory only, never behaviour: an outdated list leaves the layout looser, nothing else.
#
# QL_LAYOUT_PROFILE builds the same targets with -finstrument-functions instead, for scripts/layout-order.
option(QL_CODE_LAYOUT "Lay the helper's code out as below in the Release build (off: link order and unpacked relocations, for comparison)" ON)
option(QL_LAYOUT_PROFILE "Instrument the helper's code for scripts/layout-order (records first calls)" OFF)
set(QL_LAYOUT_ORDER_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/helper-code-order.ld)

include(CheckLinkerFlag)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT QL_LAYOUT_PROFILE)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QL_HAVE_PACKED_RELOCS)
endif()

# ql_tight_layout(<target>...): the targets' own code is laid out as above (targets not defined are skipped).
function(ql_tight_layout)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    if(QL_LAYOUT_PROFILE)
      target_compile_options(${target} PRIVATE -finstrument-functions)
      continue()
    endif()
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT QL_CODE_LAYOUT)
      continue()
    endif()
    target_compile_options(${target} PRIVATE -ffunction-sections)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY" AND NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    if(QL_HAVE_PACKED_RELOCS)
      target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
    if(EXISTS ${QL_LAYOUT_ORDER_SCRIPT})
      # The script only adds an output section in front of the default script's .text (INSERT BEFORE).
      target_link_options(${target} PRIVATE -Wl,-T,${QL_LAYOUT_ORDER_SCRIPT})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QL_LAYOUT_ORDER_SCRIPT})
    endif()
  endforeach()
endfunction()

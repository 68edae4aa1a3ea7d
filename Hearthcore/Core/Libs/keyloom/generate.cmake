# Build-time tables of the crypto core.
#
# The passphrase word list is the EFF large list for dice-generated passphrases as Debian's diceware package
# installs it. It is turned into a header in ${CMAKE_CURRENT_BINARY_DIR}/generated at build time rather than
# kept in the repository. Run with -P, this same file is the generator: -DINPUT=<list> -DOUTPUT=<header>.
if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${INPUT}" _lines ENCODING UTF-8)
  set(_body "")
  set(_count 0)
  set(_previous "")
  foreach(_line IN LISTS _lines)
    if(_line STREQUAL "")
      continue()
    endif()
    if(NOT _line MATCHES "^[1-6][1-6][1-6][1-6][1-6]\t([a-z-]+)$")
      message(FATAL_ERROR "${INPUT}: unexpected line '${_line}'")
    endif()
    set(_word "${CMAKE_MATCH_1}")
    if(NOT _previous STRLESS _word)
      message(FATAL_ERROR "${INPUT}: '${_word}' is out of order or repeated")
    endif()
    set(_previous "${_word}")
    string(APPEND _body "    \"${_word}\",\n")
    math(EXPR _count "${_count} + 1")
  endforeach()
  if(NOT _count EQUAL 7776)
    message(FATAL_ERROR "${INPUT}: expected 7776 words, found ${_count}")
  endif()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated at build time from ${INPUT}. Do not edit.\n"
    "#pragma once\n\n#include <array>\n#include <string_view>\n\n"
    "namespace keyloom {\n\n"
    "// The EFF large word list, in its alphabetical order.\n"
    "inline constexpr std::array<std::string_view, 7776> kEffWordlist = {\n${_body}};\n\n"
    "}  // namespace keyloom\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

find_file(KEYLOOM_EFF_WORDLIST wordlist_en_eff.txt
  PATHS /usr/share/diceware/wordlists /usr/lib/python3/dist-packages/diceware/wordlists
  NO_DEFAULT_PATH
  DOC "The EFF large word list (Debian package diceware)")
if(NOT KEYLOOM_EFF_WORDLIST)
  message(FATAL_ERROR "wordlist_en_eff.txt not found: install Debian's diceware package (scripts/install-deps)")
endif()

set(_keyloom_wordlist_header ${CMAKE_CURRENT_BINARY_DIR}/generated/eff_wordlist.h)
add_custom_command(
  OUTPUT ${_keyloom_wordlist_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KEYLOOM_EFF_WORDLIST} -DOUTPUT=${_keyloom_wordlist_header}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/generate.cmake
  DEPENDS ${KEYLOOM_EFF_WORDLIST} ${CMAKE_CURRENT_SOURCE_DIR}/generate.cmake
  COMMENT "Generating the passphrase word table"
  VERBATIM)
target_sources(keyloom PRIVATE ${_keyloom_wordlist_header})

# Warnings, sanitizers and hardening shared by every target of the project.
add_library(ql_options INTERFACE)
target_compile_options(ql_options INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(QL_WERROR)
  target_compile_options(ql_options INTERFACE -Werror)
  # GCC 12's flow-sensitive diagnostics report copies inside libstdc++ at -O2 and above that no code of ours can
  # cause ("text" + std::string as overlapping, GCC bug 105329; moved strings in variants as uninitialised, GCC
  # bug 105562): with GCC 12 these stay warnings, every other warning fails the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(ql_options INTERFACE -Wno-error=restrict -Wno-error=maybe-uninitialized
      -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=array-bounds -Wno-error=dangling-pointer)
  endif()
endif()

if(QL_SANITIZE)
  set(_ql_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_ql_san})
  add_link_options(-fsanitize=address,undefined)
endif()

if(QL_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz build (clang): every library is instrumented for libFuzzer's coverage; the fuzz targets link the
# fuzzer itself (fuzz/CMakeLists.txt).
if(QL_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()

# ql_target(<target>): applies the project's warnings to one of its own targets.
function(ql_target target)
  target_link_libraries(${target} PRIVATE ql_options)
endfunction()

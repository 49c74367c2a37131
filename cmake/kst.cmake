# Helpers shared by every component.

# Warnings for the project's own code; third-party headers come in as system headers.
function(kst_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()

# A shared library deliverable: NAME.so, nothing visible unless marked for export.
function(kst_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  kst_warnings(${name})
endfunction()

# One GoogleTest program per test source file; each test case becomes a CTest test.
# Usage: kst_tests(<prefix> LIBS <libs...> SOURCES <files...>)
function(kst_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  foreach(src ${ARG_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    kst_warnings(${target})
    # Tests that make no machine of their own share one in the build folder, never the user's.
    # Each test carries its component as a label (ctest -L kstwin runs the platform layer's).
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 180
      PROPERTIES TIMEOUT 300 LABELS ${prefix} ENVIRONMENT "KST_MACHINE=${CMAKE_BINARY_DIR}/test-machine")
  endforeach()
endfunction()

# Fuzz targets (libFuzzer). They need clang and build only in their own configuration, made by
# tools/fuzz.sh: cmake -DKST_FUZZ=ON with platform/fuzz/i386-linux-clang.cmake as the toolchain.
option(KST_FUZZ "build the fuzz targets (clang only; see tools/fuzz.sh)" OFF)

# kst_fuzz_target(<name> SOURCES <files...> [SOURCES_OF <targets...>] [SEEDS <folder>] [LIBS <libs...>])
# One libFuzzer program <name> (end it in _fuzz) with AddressSanitizer and UBSan. The sources are
# compiled into it with the layer's headers visible, and platform/fuzz/fuzz_machine.h. SOURCES_OF
# compiles in every source of the named targets too (with their include folders), so that the
# sanitizers and the fuzzer's coverage reach them, once for all the targets that name them
# (kst_fuzz_objects): name a library there instead of linking it (LIBS then gives what it links). SEEDS (default seeds/<name> beside the calling CMakeLists.txt) holds
# the small real inputs it starts from. tools/fuzz.sh runs every program built here, with the
# folder named in bin/<name>.seeds.
add_custom_target(kst_fuzz_targets)
set(KST_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# The sources of library compiled once for every fuzz target that names it in SOURCES_OF: an
# object library <library>_fuzz_objects with the fuzzer's coverage and the sanitizers. Sets
# <out_var> to its objects.
function(kst_fuzz_objects library out_var)
  set(objects ${library}_fuzz_objects)
  if(NOT TARGET ${objects})
    get_target_property(library_sources ${library} SOURCES)
    get_target_property(library_dir ${library} SOURCE_DIR)
    set(sources)
    foreach(source ${library_sources})
      # Object files of other targets ($<TARGET_OBJECTS:...>) are not sources to compile again.
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${library_dir})
      list(APPEND sources ${source})
    endforeach()
    add_library(${objects} OBJECT ${sources})
    set(includes ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/platform/src)
    get_target_property(library_includes ${library} INCLUDE_DIRECTORIES)
    if(library_includes)
      list(APPEND includes ${library_includes})
    endif()
    target_include_directories(${objects} PRIVATE ${includes})
    # The headers of the libraries it links, which its sources include.
    get_target_property(library_links ${library} LINK_LIBRARIES)
    foreach(link ${library_links})
      if(TARGET ${link})
        target_include_directories(${objects} PRIVATE $<TARGET_PROPERTY:${link},INTERFACE_INCLUDE_DIRECTORIES>)
      endif()
    endforeach()
    # The library's own build holds its sources to the warnings; a warning only clang gives must
    # not keep its fuzz targets from building.
    target_compile_options(${objects} PRIVATE ${KST_FUZZ_FLAGS} -fsanitize=fuzzer-no-link
      -Wall -Wextra -Wno-unused-parameter)
  endif()
  set(${out_var} $<TARGET_OBJECTS:${objects}> PARENT_SCOPE)
endfunction()

function(kst_fuzz_target name)
  if(NOT KST_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;SOURCES_OF;LIBS" ${ARGN})
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  endif()
  set(objects)
  set(includes ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/platform/src
    ${PROJECT_SOURCE_DIR}/platform/fuzz)
  foreach(library ${ARG_SOURCES_OF})
    kst_fuzz_objects(${library} library_objects)
    list(APPEND objects ${library_objects})
    get_target_property(library_includes ${library} INCLUDE_DIRECTORIES)
    if(library_includes)
      list(APPEND includes ${library_includes})
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES} ${objects})
  target_include_directories(${name} PRIVATE ${includes})
  target_compile_options(${name} PRIVATE ${KST_FUZZ_FLAGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE ${KST_FUZZ_FLAGS} -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  kst_warnings(${name})
  file(WRITE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.seeds "${ARG_SEEDS}\n")
  add_dependencies(kst_fuzz_targets ${name})
endfunction()

# A benchmark program: kst_benchmark(<name> SOURCES <files...> LIBS <libs...>). Built with
# everything and run by hand from build/bin; its main (tools/benchmain) says when it runs emulated.
function(kst_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kst_benchmark_main)
  kst_warnings(${name})
endfunction()

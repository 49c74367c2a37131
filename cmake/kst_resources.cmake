# Resources of a module: kst_resources(<target> [<script>...] [EXPORTS <file.def>])
#
# Runs kstrc at build time over the resource scripts (and the module definition with the export
# ordinals, when given) and adds the generated C++ source, which holds the module's resource table
# and export table, to <target>. Scripts and the definition are relative to the calling folder. The
# language of the scripts is described in tools/kstrc/README.md. A module has one call. Without
# scripts the module gets an empty table; it still has its entry point (DllMain) called when it is
# loaded with the program, which the generated source arranges.
include_guard(GLOBAL)

function(kst_resources target)
  cmake_parse_arguments(ARG "" "EXPORTS" "" ${ARGN})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kst_resources: ${target} is no target")
  endif()
  get_target_property(already ${target} KST_RESOURCES)
  if(already)
    message(FATAL_ERROR "kst_resources: ${target} has resources already; give all its scripts in one call")
  endif()
  set_target_properties(${target} PROPERTIES KST_RESOURCES ON)

  set(scripts)
  foreach(script ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(absolute ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND scripts ${absolute})
  endforeach()
  set(exports_option)
  set(exports_file)
  if(ARG_EXPORTS)
    get_filename_component(exports_file ${ARG_EXPORTS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(exports_option --exports ${exports_file})
  endif()

  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND $<TARGET_FILE:kstrc> -o ${output} --depfile ${output}.d ${exports_option} ${scripts}
    DEPENDS kstrc ${scripts} ${exports_file}
    DEPFILE ${output}.d
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  # The generating target lets a module of another folder use this rule.
  add_custom_target(${target}_resources DEPENDS ${output})
  add_dependencies(${target} ${target}_resources)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE kstwin)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # A program's symbols are not exported by default; the loader finds its tables by name.
    target_link_options(${target} PRIVATE
      -Wl,--export-dynamic-symbol=kst_module_resources -Wl,--export-dynamic-symbol=kst_module_exports)
  endif()
endfunction()

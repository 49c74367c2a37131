# The type-300 tables of KSTIMG02, generated at build time.
#
# kstimg02_table_script(<out_var>): adds the generator program (once), and in the calling folder
# the rule that runs it into ${CMAKE_CURRENT_BINARY_DIR}/tables/; sets <out_var> to the resource
# script that lists the tables, to be given to kst_resources().
function(kstimg02_table_script out_var)
  # Every id the generator writes, as t<id>.bin beside the script.
  set(ids
    100 102 131 132 150 151 152 160 161 162
    210 211 212 213 214 215 216 217 218 219 230 231 232 233 234 235 236
    240 241 242 243 244 245 246 247 248 249 254 255 256 257 258 259 260 261 262 263 264 265
    450 500 600 601 602 603 604
    650 651 652 653 654 655 656 657 658 659 660 661 662 663 664 665
    750 751 752 753 754 755 756 757 758 759 760 761 762
    800 801 802 803 804 805 995 996)
  set(generator_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/generator)
  # The measured corrections of the colour tables (written by tools/calibrate, reviewed).
  set(corrections ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/colour_corrections.txt)
  if(NOT TARGET kstimg02_tablegen)
    # The generator's tables as a library: the calibration program makes candidate tables with it.
    add_library(kstimg02_tablegen_lib STATIC
      ${generator_dir}/colour_tables.cpp
      ${generator_dir}/corrections.cpp
      ${generator_dir}/curves.cpp
      ${generator_dir}/fixed_tables.cpp
      ${generator_dir}/level_tables.cpp
      ${generator_dir}/threshold_tables.cpp)
    kst_warnings(kstimg02_tablegen_lib)
    # The ink model beside the generator: the six-dye split follows it.
    target_include_directories(kstimg02_tablegen_lib PUBLIC ${generator_dir} ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    # The generator runs in every build (emulated here); it stays optimised in a debug build too.
    target_compile_options(kstimg02_tablegen_lib PRIVATE -O2)
    add_executable(kstimg02_tablegen ${generator_dir}/main.cpp)
    target_link_libraries(kstimg02_tablegen PRIVATE kstimg02_tablegen_lib)
    kst_warnings(kstimg02_tablegen)
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/tables)
  set(tables)
  foreach(id ${ids})
    list(APPEND tables ${dir}/t${id}.bin)
  endforeach()
  add_custom_command(
    OUTPUT ${dir}/tables.rc
    BYPRODUCTS ${tables}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:kstimg02_tablegen> ${dir} ${corrections}
    DEPENDS kstimg02_tablegen ${corrections}
    COMMENT "Generating the tables of KSTIMG02"
    VERBATIM)
  set(${out_var} ${dir}/tables.rc PARENT_SCOPE)
endfunction()

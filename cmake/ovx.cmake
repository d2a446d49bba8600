# Helpers shared by the project's CMake files.

# Every tests/<area>/tst_*.cpp is one Qt Test program registered with ctest.
# The programs' targets are left in <area>_TESTS.
function(ovx_add_tests area)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  set(_targets)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    set(_target ${area}_${_name})
    list(APPEND _targets ${_target})
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE ovxtestsupport ${ARGN} Qt5::Test)
    add_test(NAME ${area}/${_name} COMMAND ${_target})
    set_tests_properties(${area}/${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;TZ=UTC;OVX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(OVX_SANITIZE)
      # The leak suppressions, and the whole stacks they are matched on
      # (Qt's libraries have no frame pointers), also when ctest runs alone.
      set_property(TEST ${area}/${_name} PROPERTY ENVIRONMENT_MODIFICATION
        "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0"
        "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
    endif()
  endforeach()
  set(${area}_TESTS ${_targets} PARENT_SCOPE)
endfunction()

# The named test programs read the program folder the build lays out
# (OVX_PROGRAM_DIR) and are built after it. Names without a target are skipped.
function(ovx_tests_use_program_folder)
  foreach(_t ${ARGN})
    if(TARGET ${_t})
      target_compile_definitions(${_t} PRIVATE OVX_PROGRAM_DIR="${OVX_PROGRAM_DIR}")
      if(TARGET ovx_resources)
        add_dependencies(${_t} ovx_resources)
      endif()
    endif()
  endforeach()
endfunction()

# Every bench/bench_*.cpp is one benchmark program (run by scripts/bench).
function(ovx_add_benches)
  file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(_src ${_benches})
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    target_link_libraries(${_name} PRIVATE ovxtestsupport ${ARGN})
  endforeach()
endfunction()

# The named programs load the stand-in game modules: their paths come as
# OVX_PASS_MODULE, OVX_NOENTRY_MODULE and OVX_NULLENTRY_MODULE.
function(ovx_use_test_modules)
  foreach(_t ${ARGN})
    if(TARGET ${_t})
      target_compile_definitions(${_t} PRIVATE
        OVX_PASS_MODULE="$<TARGET_FILE:ovxpassthrough>"
        OVX_NOENTRY_MODULE="$<TARGET_FILE:ovxnoentry>"
        OVX_NULLENTRY_MODULE="$<TARGET_FILE:ovxnullentry>")
      add_dependencies(${_t} ovxpassthrough ovxnoentry ovxnullentry)
    endif()
  endforeach()
endfunction()

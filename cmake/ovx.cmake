# Helpers shared by the project's CMake files.

# Every tests/<area>/tst_*.cpp is one Qt Test program registered with ctest.
function(ovx_add_tests area)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    set(_target ${area}_${_name})
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE ovxtestsupport ${ARGN} Qt5::Test)
    add_test(NAME ${area}/${_name} COMMAND ${_target})
    set_tests_properties(${area}/${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;TZ=UTC;OVX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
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

# What every fuzz folder's CMakeLists.txt shares. A fuzz folder builds two ways:
# inside the project build each target becomes a replay program that CTest
# runs briefly (its seeds, saved regressions and a fixed set of mutations,
# under the build's sanitizers); configured on its own with clang
# (scripts/fuzz), each target becomes a libFuzzer binary plus a seed writer
# for its corpus.
#
# A folder configured on its own starts with
#   cmake_minimum_required(...) and project(...)   (CMake wants them literal)
#   include(${CMAKE_CURRENT_SOURCE_DIR}/../fuzz_harness/FuzzFolder.cmake)
#   qnz_fuzz_standalone()
# and whatever find modules its parts need. Either way it then declares its
# targets over the parts of the runtime they link (RuntimeParts.cmake),
#   qnz_fuzz_folder(TARGETS <name>... PARTS <part>... [ROUNDS <n>])
# which makes the libFuzzer binaries and seed writers on its own and the
# replay programs (ROUNDS mutations each) inside the project build. A folder
# whose targets link something else calls qnz_fuzz_binaries and
# qnz_fuzz_replays itself.
# Each <name>.cpp defines the target (fuzz_harness/FuzzTarget.h); files
# regressions/<name>-* (and any listed in the variable <name>_REGRESSIONS)
# are inputs that once failed, replayed as they are.

# The standalone preamble: C++20, QNZ_ROOT, the project's find modules and the
# shared mains. A macro, so that what it sets lands in the folder's scope.
macro(qnz_fuzz_standalone)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  get_filename_component(QNZ_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/../.. ABSOLUTE)
  list(APPEND CMAKE_MODULE_PATH ${QNZ_ROOT}/cmake)
  set(QNZ_BUILD_TESTS OFF)
  set(QNZ_BUILD_BENCH OFF)
  set(QNZ_FUZZ_STANDALONE ON)
  add_subdirectory(${QNZ_ROOT}/tests/fuzz_harness ${CMAKE_CURRENT_BINARY_DIR}/fuzz_harness)
endmacro()

include(${CMAKE_CURRENT_LIST_DIR}/RuntimeParts.cmake)

# The code under test, instrumented for libFuzzer's coverage and checked by
# the sanitizers; whatever links it inherits both.
function(qnz_fuzz_instrument library)
  target_compile_options(${library} PUBLIC -fsanitize=address,undefined,fuzzer-no-link
    -fno-sanitize-recover=undefined -g -O1)
  target_link_options(${library} PUBLIC -fsanitize=address,undefined)
endfunction()

function(qnz_fuzz_binaries)
  cmake_parse_arguments(FUZZ "" "" "LIBRARIES;TARGETS" ${ARGN})
  foreach(_target IN LISTS FUZZ_TARGETS)
    add_executable(${_target} ${_target}.cpp)
    target_link_libraries(${_target} PRIVATE ${FUZZ_LIBRARIES} qnz_fuzz_target)
    target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
    add_executable(${_target}Seeds ${_target}.cpp)
    target_link_libraries(${_target}Seeds PRIVATE ${FUZZ_LIBRARIES} qnz_fuzz_seeds)
  endforeach()
endfunction()

function(qnz_fuzz_replays)
  cmake_parse_arguments(FUZZ "" "ROUNDS" "TARGETS;LIBRARIES" ${ARGN})
  if(NOT FUZZ_ROUNDS)
    set(FUZZ_ROUNDS 300)
  endif()
  foreach(_target IN LISTS FUZZ_TARGETS)
    file(GLOB _regressions ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${_target}-*)
    list(APPEND _regressions ${${_target}_REGRESSIONS})
    add_executable(${_target}Replay ${_target}.cpp)
    target_link_libraries(${_target}Replay PRIVATE ${FUZZ_LIBRARIES} qnz_fuzz_replay)
    qnz_use_test_pch(${_target}Replay)
    add_test(NAME ${_target}Replay COMMAND ${_target}Replay ${FUZZ_ROUNDS} ${_regressions})
    set_tests_properties(${_target}Replay PROPERTIES TIMEOUT 300 LABELS unit)
  endforeach()
endfunction()

function(qnz_fuzz_folder)
  cmake_parse_arguments(FUZZ "" "ROUNDS" "TARGETS;PARTS" ${ARGN})
  qnz_fuzz_parts(${FUZZ_PARTS})
  list(TRANSFORM FUZZ_PARTS PREPEND qnz_fuzz_part_ OUTPUT_VARIABLE _libraries)
  if(QNZ_FUZZ_STANDALONE)
    qnz_fuzz_binaries(LIBRARIES ${_libraries} TARGETS ${FUZZ_TARGETS})
  else()
    qnz_fuzz_replays(TARGETS ${FUZZ_TARGETS} LIBRARIES ${_libraries} ROUNDS ${FUZZ_ROUNDS})
  endif()
endfunction()

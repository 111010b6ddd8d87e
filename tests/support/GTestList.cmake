# Run by CTest before the tests (see qnz_add_test in tests/CMakeLists.txt):
# lists a test program's cases and writes the file of CTest tests for them,
# one test per case, or one per suite for a program whose suites share a
# process. Rewritten only when the program is newer than the file.
#
#   qnz_write_gtest_list(PROGRAM <path> OUTPUT <file> WORKING_DIRECTORY <dir>
#                        LABEL <label> TIMEOUT <seconds> GROUP <case|suite>
#                        [PER_CASE <suite>...] [SWEEP <suite>...])
#
# A suite named in PER_CASE keeps one process per case, as one that starts an
# active context or sets the interpreter instance must. A suite ("Suite") or a
# case ("Suite.Case") named in SWEEP is labelled sweep instead of the
# program's label, with a wider guard against hangs; such a case runs apart
# from the rest of its suite.

# if(IN_LIST) for CTest, which sets no policies.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

# One case in a process of its own, appended to _text.
macro(_qnz_gtest_case label)
  set(_timeout ${LIST_TIMEOUT})
  if("${label}" STREQUAL "sweep" AND _timeout LESS 1800)
    set(_timeout 1800)
  endif()
  string(APPEND _text
    "add_test([==[${_suite}.${_case}]==] \"${LIST_PROGRAM}\" [==[--gtest_filter=${_suite}.${_case}]==])\n"
    "set_tests_properties([==[${_suite}.${_case}]==] PROPERTIES WORKING_DIRECTORY"
    " [==[${LIST_WORKING_DIRECTORY}]==] TIMEOUT ${_timeout} LABELS ${label}"
    " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
endmacro()

function(qnz_write_gtest_list)
  cmake_parse_arguments(LIST "" "PROGRAM;OUTPUT;WORKING_DIRECTORY;LABEL;TIMEOUT;GROUP" "PER_CASE;SWEEP" ${ARGN})
  # Listing runs the program under the sanitizers: a loaded machine can take
  # far longer than CTest's own discovery allows.
  execute_process(COMMAND "${LIST_PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${LIST_WORKING_DIRECTORY}"
    TIMEOUT 300 OUTPUT_VARIABLE _output ERROR_VARIABLE _errors RESULT_VARIABLE _result)
  get_filename_component(_name "${LIST_PROGRAM}" NAME)
  if(NOT _result EQUAL 0)
    # Not written to OUTPUT, so the next run lists again; the run shows one
    # failing test in place of the program's.
    string(REPLACE "\n" "\n# " _errors "${_errors}")
    file(WRITE "${LIST_OUTPUT}.failed"
      "# ${_name} --gtest_list_tests ended with ${_result}:\n# ${_errors}\n"
      "add_test([==[${_name}_NOT_LISTED]==] \"${LIST_PROGRAM}\" --gtest_list_tests)\n"
      "set_tests_properties([==[${_name}_NOT_LISTED]==] PROPERTIES WILL_FAIL TRUE LABELS ${LIST_LABEL})\n")
    return()
  endif()

  string(REPLACE ";" "\\;" _output "${_output}")
  string(REPLACE "\n" ";" _lines "${_output}")
  set(_suite "")
  set(_suites "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      list(APPEND _suites "${_suite}")
      set(_cases_${_suite} "")
    elseif(_suite AND _line MATCHES "^  ([^ #]+)( +#.*)?$")
      list(APPEND _cases_${_suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(_text "")
  foreach(_suite IN LISTS _suites)
    set(_label ${LIST_LABEL})
    if(_suite IN_LIST LIST_SWEEP)
      set(_label sweep)
    endif()
    set(_cases "")
    set(_apart "")
    foreach(_case IN LISTS _cases_${_suite})
      if(_suite MATCHES "^DISABLED_" OR _case MATCHES "^DISABLED_")
        continue()
      elseif("${_suite}.${_case}" IN_LIST LIST_SWEEP)
        list(APPEND _apart "${_case}")
      else()
        list(APPEND _cases "${_case}")
      endif()
    endforeach()
    foreach(_case IN LISTS _apart)
      _qnz_gtest_case(sweep)
    endforeach()
    list(LENGTH _cases _count)
    if(_count EQUAL 0)
      continue()
    endif()
    if(LIST_GROUP STREQUAL "suite" AND NOT _suite IN_LIST LIST_PER_CASE)
      # The whole suite in one process. A failing case is named in the output
      # ("[  FAILED  ] Suite.Case"); the guard against hangs grows with it.
      math(EXPR _timeout "${LIST_TIMEOUT} * ${_count}")
      if(_timeout GREATER 3600)
        set(_timeout 3600)
      elseif(_label STREQUAL "sweep" AND _timeout LESS 1800)
        set(_timeout 1800)
      endif()
      set(_filter "${_suite}.*")
      if(_apart)
        list(TRANSFORM _apart PREPEND "${_suite}." OUTPUT_VARIABLE _without)
        list(JOIN _without ":" _without)
        string(APPEND _filter "-${_without}")
      endif()
      string(APPEND _text
        "add_test([==[${_suite}.*]==] \"${LIST_PROGRAM}\" [==[--gtest_filter=${_filter}]==])\n"
        "set_tests_properties([==[${_suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${LIST_WORKING_DIRECTORY}]==]"
        " TIMEOUT ${_timeout} LABELS ${_label})\n")
    else()
      foreach(_case IN LISTS _cases)
        _qnz_gtest_case(${_label})
      endforeach()
    endif()
  endforeach()
  file(WRITE "${LIST_OUTPUT}" "${_text}")
  file(REMOVE "${LIST_OUTPUT}.failed")
endfunction()

cmake_policy(POP)

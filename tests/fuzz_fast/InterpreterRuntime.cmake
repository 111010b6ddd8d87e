# The display-list interpreter and the resource system without contexts, as a
# static library instrumented for libFuzzer: what the interpreter's fuzz
# folders build when configured on their own (scripts/fuzz).
function(qnz_fuzz_interpreter_runtime library)
  file(GLOB _fast_sources CONFIGURE_DEPENDS ${QNZ_ROOT}/src/fast/*.cpp ${QNZ_ROOT}/src/fast/resource/*.cpp)
  file(GLOB_RECURSE _resource_sources CONFIGURE_DEPENDS ${QNZ_ROOT}/src/vorn/resource/*.cpp)
  list(FILTER _resource_sources EXCLUDE REGEX "/ActiveArchiveManager\\.cpp$")
  add_library(${library} STATIC ${_fast_sources} ${_resource_sources}
    ${QNZ_ROOT}/tests/fuzz_resource/NoActiveContext.cpp
    ${QNZ_ROOT}/tests/fuzz_fast/NoContext.cpp
    ${QNZ_ROOT}/tests/fuzz_fast/NoCrashHandler.cpp
    ${QNZ_ROOT}/src/vorn/utils/CRC64.cpp
    ${QNZ_ROOT}/src/vorn/utils/GlobMatch.cpp
    ${QNZ_ROOT}/src/vorn/utils/Math.cpp
    ${QNZ_ROOT}/src/platform/win32/Module.cpp
    ${QNZ_ROOT}/tests/fast/kit/FrameLog.cpp
    ${QNZ_ROOT}/tests/fast/kit/NullWindowBackend.cpp
    ${QNZ_ROOT}/tests/fast/kit/RecordingRenderingAPI.cpp)
  target_compile_definitions(${library} PUBLIC SPDLOG_FMT_EXTERNAL SPDLOG_COMPILED_LIB)
  target_include_directories(${library} PUBLIC ${QNZ_ROOT}/include ${QNZ_ROOT}/src ${QNZ_ROOT}/tests)
  target_link_libraries(${library} PUBLIC GTest::gtest PkgConfig::SPDLOG PkgConfig::FMT PkgConfig::TINYXML2
    PkgConfig::LIBZIP Qnz::STORM Qnz::BZ2 ZLIB::ZLIB nlohmann_json::nlohmann_json Threads::Threads
    ${CMAKE_DL_LIBS})
  qnz_fuzz_instrument(${library})
endfunction()

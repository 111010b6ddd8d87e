# The parts of the runtime that fuzz targets link, each named once here by its
# sources. Both builds take them from this file: a fuzz folder configured on
# its own (scripts/fuzz) builds its parts instrumented for libFuzzer, and the
# project build links every replay program against the same parts built
# plainly, never against the whole runtime, so a source that a part needs and
# its list misses fails the project's own build.
#
#   qnz_fuzz_parts(<part>...)   makes qnz_fuzz_part_<part> for each part and
#                               the parts it needs, once per build
#
# Each part's sources are its folders' files plus the few it takes from
# elsewhere, and a stand-in for what the runtime's context would supply:
#   resource     archives, loader, factories and streams (the GUI image
#                decoder among them); no context, so no archive or resource
#                manager is active and no crash handler prepares threads
#   graphics     the interpreter's resource types and readers; needs resource
#   interpreter  the display-list interpreter, with no settings, and the test
#                kit's recording renderer and null window; needs graphics
#   disasm       the display-list disassembler alone
#   font         the font check, and Dear ImGui's font atlas behind it
#   shader       the checks of a pushed shader's text: macros, calls and loops,
#                and glslang's preprocessor, arrays and divisions
include_guard(GLOBAL)

get_filename_component(QNZ_FUZZ_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

file(GLOB_RECURSE QNZ_FUZZ_PART_resource_SOURCES CONFIGURE_DEPENDS ${QNZ_FUZZ_ROOT}/src/vorn/resource/*.cpp)
list(FILTER QNZ_FUZZ_PART_resource_SOURCES EXCLUDE REGEX "/ActiveArchiveManager\\.cpp$")
list(APPEND QNZ_FUZZ_PART_resource_SOURCES
  ${QNZ_FUZZ_ROOT}/src/vorn/utils/CRC64.cpp
  ${QNZ_FUZZ_ROOT}/src/vorn/utils/ContentLineGate.cpp
  ${QNZ_FUZZ_ROOT}/src/vorn/utils/GlobMatch.cpp
  ${QNZ_FUZZ_ROOT}/src/vorn/utils/LogText.cpp
  ${QNZ_FUZZ_ROOT}/src/vorn/utils/Math.cpp
  ${QNZ_FUZZ_ROOT}/src/platform/win32/Descriptors.cpp
  ${QNZ_FUZZ_ROOT}/src/platform/win32/FileReplace.cpp
  ${QNZ_FUZZ_ROOT}/src/platform/win32/SetAside.cpp
  ${QNZ_FUZZ_ROOT}/src/platform/win32/StandardError.cpp
  ${QNZ_FUZZ_ROOT}/src/platform/win32/StandardStreams.cpp
  ${QNZ_FUZZ_ROOT}/tests/fuzz_resource/NoActiveContext.cpp
  ${QNZ_FUZZ_ROOT}/tests/fuzz_fast_resource/NoContext.cpp)
set(QNZ_FUZZ_PART_resource_LIBRARIES PkgConfig::SPDLOG PkgConfig::FMT PkgConfig::TINYXML2 PkgConfig::LIBZIP
  Qnz::STORM Qnz::BZ2 ZLIB::ZLIB nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS})

file(GLOB QNZ_FUZZ_PART_graphics_SOURCES CONFIGURE_DEPENDS ${QNZ_FUZZ_ROOT}/src/fast/resource/*.cpp)
set(QNZ_FUZZ_PART_graphics_NEEDS resource)

file(GLOB QNZ_FUZZ_PART_interpreter_SOURCES CONFIGURE_DEPENDS ${QNZ_FUZZ_ROOT}/src/fast/*.cpp)
list(APPEND QNZ_FUZZ_PART_interpreter_SOURCES
  ${QNZ_FUZZ_ROOT}/src/fast/window/FramebufferBudget.cpp
  ${QNZ_FUZZ_ROOT}/src/platform/win32/Module.cpp
  ${QNZ_FUZZ_ROOT}/tests/fuzz_fast/NoContext.cpp
  ${QNZ_FUZZ_ROOT}/tests/fast/kit/FrameLog.cpp
  ${QNZ_FUZZ_ROOT}/tests/fast/kit/NullWindowBackend.cpp
  ${QNZ_FUZZ_ROOT}/tests/fast/kit/RecordingRenderingAPI.cpp)
set(QNZ_FUZZ_PART_interpreter_NEEDS graphics)
set(QNZ_FUZZ_PART_interpreter_LIBRARIES GTest::gtest)

file(GLOB QNZ_FUZZ_PART_disasm_SOURCES CONFIGURE_DEPENDS ${QNZ_FUZZ_ROOT}/src/fast/debug/DlDisasm*.cpp)

set(QNZ_FUZZ_PART_font_SOURCES ${QNZ_FUZZ_ROOT}/src/vorn/window/gui/TrueTypeCheck.cpp)
set(QNZ_FUZZ_PART_font_LIBRARIES PkgConfig::IMGUI PkgConfig::FMT)

function(qnz_fuzz_parts)
  foreach(_part IN LISTS ARGN)
    set(_library qnz_fuzz_part_${_part})
    if(TARGET ${_library})
      continue()
    endif()
    if(NOT DEFINED QNZ_FUZZ_PART_${_part}_SOURCES)
      message(FATAL_ERROR "qnz_fuzz_parts: no part named ${_part}")
    endif()
    add_library(${_library} STATIC ${QNZ_FUZZ_PART_${_part}_SOURCES})
    # stb_image's SIMD code needs the x86 intrinsics in the state it includes
    # them in, as in the runtime's own build.
    set_source_files_properties(${QNZ_FUZZ_ROOT}/src/vorn/resource/factory/ImageDecoder.cpp PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON)
    target_compile_definitions(${_library} PUBLIC SPDLOG_FMT_EXTERNAL SPDLOG_COMPILED_LIB)
    target_include_directories(${_library} PUBLIC ${QNZ_FUZZ_ROOT}/include ${QNZ_FUZZ_ROOT}/src
      ${QNZ_FUZZ_ROOT}/tests)
    target_link_libraries(${_library} PUBLIC ${QNZ_FUZZ_PART_${_part}_LIBRARIES})
    foreach(_needed IN LISTS QNZ_FUZZ_PART_${_part}_NEEDS)
      qnz_fuzz_parts(${_needed})
      target_link_libraries(${_library} PUBLIC qnz_fuzz_part_${_needed})
    endforeach()
    if(QNZ_FUZZ_STANDALONE)
      qnz_fuzz_instrument(${_library})
    endif()
    # After the instrumentation, whose options they narrow.
    target_compile_options(${_library} PRIVATE ${QNZ_FUZZ_PART_${_part}_OPTIONS})
  endforeach()
endfunction()

# glslang (Debian's glslang-dev, static) reads a pushed shader's text in the
# runtime's own process: its preprocessor, and the parses that count arrays
# and divisions. Debian builds it without run-time type information, which
# the sanitizer's check of dynamic types needs, so the part goes without that
# check, as the file that walks its trees does in the runtime's build.
find_package(glslang REQUIRED CONFIG)
set(QNZ_FUZZ_PART_shader_SOURCES ${QNZ_FUZZ_ROOT}/src/fast/backends/ShaderInlineSize.cpp
  ${QNZ_FUZZ_ROOT}/src/fast/backends/ShaderLoops.cpp ${QNZ_FUZZ_ROOT}/src/fast/backends/ShaderArraySize.cpp
  ${QNZ_FUZZ_ROOT}/src/fast/backends/ShaderGlslang.cpp ${QNZ_FUZZ_ROOT}/src/fast/backends/ShaderOperationCost.cpp
  ${QNZ_FUZZ_ROOT}/src/fast/backends/ShaderVertexPosition.cpp
  ${QNZ_FUZZ_ROOT}/src/vorn/utils/LogText.cpp)
set(QNZ_FUZZ_PART_shader_LIBRARIES PkgConfig::FMT glslang::glslang glslang::glslang-default-resource-limits)
set(QNZ_FUZZ_PART_shader_OPTIONS -fno-sanitize=vptr)

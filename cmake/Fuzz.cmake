# The fuzz targets: one per reader of outside text, built with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build of their own (scripts/fuzz.sh configures it with
# -DVANTREL_FUZZ=ON and clang). Everything in that build, JUCE included, is instrumented for coverage.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTREL_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# The targets are the files tests/fuzz/fuzz_NAME.cpp (scripts/fuzz.sh finds them the same way, with their
# settings for libFuzzer beside them in fuzz_NAME.options); a test checks that each has its settings, its
# corpus and its row in the table of targets.
file(GLOB VANTREL_FUZZ_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp")

add_custom_target(fuzz_targets)
foreach(source ${VANTREL_FUZZ_SOURCES})
    get_filename_component(target ${source} NAME_WE)
    add_executable(${target} ${source})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${target} PRIVATE ${VANTREL_WARNINGS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE vantrel_engine)
    add_dependencies(fuzz_targets ${target})
endforeach()

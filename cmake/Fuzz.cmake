# The fuzz targets: one per reader of outside text, built with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build of their own (scripts/fuzz.sh configures it with
# -DVANTREL_FUZZ=ON and clang). Everything in that build, JUCE included, is instrumented for coverage.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTREL_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(VANTREL_FUZZ_TARGETS
    disk_image bundle_info loaded_kexts firewire codesign script_output record last_load_answer
    lock_record command_line system_version redirect json_output xml_output package_signature
    diagnostic_report attached_images)

add_custom_target(fuzz_targets)
foreach(name ${VANTREL_FUZZ_TARGETS})
    add_executable(fuzz_${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_${name}.cpp)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(fuzz_${name} PRIVATE ${VANTREL_WARNINGS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE vantrel_engine)
    add_dependencies(fuzz_targets fuzz_${name})
endforeach()

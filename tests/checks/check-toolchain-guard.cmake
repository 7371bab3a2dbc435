# The configure-time toolchain guard of cmake/Toolchain.cmake, tried with the compilers and JUCE versions
# a Mac may have. Run: cmake -P check-toolchain-guard.cmake
# (Each case runs in a child cmake, since the guard's fatal error ends the script that meets it.)
if(DEFINED CASE_COMPILER)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Toolchain.cmake)
    vantrel_check_toolchain("${CASE_COMPILER}" "${CASE_VERSION}" "${CASE_JUCE}")
    return()
endif()

# compiler;version;JUCE;stops
set(cases
    "AppleClang|16.0.0|7.0.5|YES"
    "AppleClang|17.0.0|7.0.12|YES"
    "AppleClang|15.0.0|7.0.5|NO"
    "AppleClang|12.0.5|7.0.5|NO"
    "AppleClang|16.0.0|8.0.4|NO"
    "Clang|16.0.0|7.0.5|NO"
    "GNU|12.2.0|7.0.5|NO")

set(failed 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 compiler)
    list(GET fields 1 version)
    list(GET fields 2 juce)
    list(GET fields 3 stops)
    execute_process(COMMAND ${CMAKE_COMMAND} -DCASE_COMPILER=${compiler} -DCASE_VERSION=${version}
                            -DCASE_JUCE=${juce} -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE result ERROR_VARIABLE output)
    if(stops AND result EQUAL 0)
        message("FAILED ${compiler} ${version} with JUCE ${juce}: configure goes on")
        set(failed 1)
    elseif(NOT stops AND NOT result EQUAL 0)
        message("FAILED ${compiler} ${version} with JUCE ${juce}: configure stops\n${output}")
        set(failed 1)
    elseif(stops AND NOT output MATCHES "Xcode 13 to 15" OR stops AND NOT output MATCHES "xcode-select"
           OR stops AND NOT output MATCHES "DEVELOPER_DIR")
        message("FAILED ${compiler} ${version} with JUCE ${juce}: the message does not say the way out\n${output}")
        set(failed 1)
    else()
        message("ok     ${compiler} ${version} with JUCE ${juce}")
    endif()
endforeach()

if(failed)
    message(FATAL_ERROR "the toolchain guard is wrong")
endif()

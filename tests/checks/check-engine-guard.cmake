# The guard that keeps the window out of the engine (src/EngineGuard.h):
#  - every source of the engine target (or of the engine's test binary) includes it last;
#  - it stops the build of a scratch file that includes a window header before it;
#  - it lets through a scratch file that includes only juce_core and juce_events.
# Run: cmake -DCXX=compiler -DMODULES=folder -DSRC=folder -DSOURCES="a|b|…" -DWORK=folder -P check-engine-guard.cmake
# (-DBASE=folder: where relative sources are, when not the project's folder)

set(failed 0)

# 1. The engine's sources: the last include at the top of each is the guard.
string(REPLACE "|" ";" sources "${SOURCES}")
set(checked 0)
foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|mm)$")
        continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
        if(BASE)
            set(source "${BASE}/${source}")
        else()
            set(source "${SRC}/../${source}")
        endif()
    endif()
    file(STRINGS "${source}" lines REGEX "^#(include|import)")
    list(GET lines -1 last)
    # An include after the first code (inside a platform condition) is a system header, not ours.
    file(READ "${source}" text)
    string(FIND "${text}" "#include \"EngineGuard.h\"" at)
    if(at EQUAL -1)
        message(SEND_ERROR "${source} does not include EngineGuard.h")
        set(failed 1)
    else()
        string(SUBSTRING "${text}" 0 ${at} before)
        string(REGEX MATCHALL "\n[^#\n/ ][^\n]*" code "\n${before}")
        if(code)
            message(SEND_ERROR "${source} has code before EngineGuard.h: it is not its last include")
            set(failed 1)
        endif()
        string(SUBSTRING "${text}" ${at} -1 after)
        string(REGEX REPLACE "^[^\n]*\n" "" after "${after}")
        string(REGEX MATCH "^([ \t]*(//[^\n]*)?\n)*#include \"" another "${after}")
        if(another)
            message(SEND_ERROR "${source} includes a header of ours after EngineGuard.h")
            set(failed 1)
        endif()
    endif()
    math(EXPR checked "${checked} + 1")
endforeach()
if(checked LESS 10)
    message(SEND_ERROR "only ${checked} engine sources were found: ${SOURCES}")
    set(failed 1)
endif()
message(STATUS "${checked} engine sources include the guard last")

# 2 and 3. Scratch files, compiled as the engine's files are.
file(MAKE_DIRECTORY "${WORK}")
set(flags -std=c++17 -fsyntax-only -I${MODULES} -I${SRC} -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
          -DJUCE_STANDALONE_APPLICATION=1)

file(WRITE "${WORK}/window-in-engine.cpp"
     "#include <juce_events/juce_events.h>\n#include <juce_gui_basics/juce_gui_basics.h>\n\n#include \"EngineGuard.h\"\n")
execute_process(COMMAND ${CXX} ${flags} "${WORK}/window-in-engine.cpp" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(SEND_ERROR "a scratch engine file that includes juce_gui_basics was built")
    set(failed 1)
elseif(NOT output MATCHES "A window header")
    message(SEND_ERROR "the scratch file failed, but not at the guard:\n${output}")
    set(failed 1)
else()
    message(STATUS "the guard stops a scratch file with a window header")
endif()

file(WRITE "${WORK}/engine-alone.cpp"
     "#include <juce_core/juce_core.h>\n#include <juce_events/juce_events.h>\n\n#include \"EngineGuard.h\"\n")
execute_process(COMMAND ${CXX} ${flags} "${WORK}/engine-alone.cpp" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(SEND_ERROR "a scratch engine file with juce_core and juce_events alone was stopped:\n${output}")
    set(failed 1)
else()
    message(STATUS "the guard lets juce_core and juce_events through")
endif()

if(failed)
    message(FATAL_ERROR "the engine guard check failed")
endif()

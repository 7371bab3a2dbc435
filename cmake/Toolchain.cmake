# JUCE 7 does not build with the compiler of Xcode 16 and later (AppleClang 16: the macOS 15 SDK marks
# APIs that JUCE 7 uses, CGWindowListCreateImage among them, obsolete). Stop at configure time with a way
# out, instead of failing deep in the build.
function(vantrel_check_toolchain compiler_id compiler_version juce_version)
    if(compiler_id STREQUAL "AppleClang" AND compiler_version VERSION_GREATER_EQUAL 16
       AND juce_version VERSION_LESS 8)
        message(FATAL_ERROR
            "JUCE ${juce_version} does not build with AppleClang ${compiler_version} (Xcode 16 or later).\n"
            "Use Xcode 13 to 15 (15.4 is known to work): either select it for the whole system,\n"
            "    sudo xcode-select --switch /Applications/Xcode-15.4.app\n"
            "or for this build only,\n"
            "    export DEVELOPER_DIR=/Applications/Xcode-15.4.app/Contents/Developer\n"
            "then configure again in a new build folder.")
    endif()
endfunction()

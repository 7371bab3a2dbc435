# The simulated system that the end-to-end tests and vantrel-demo run the wizard on. Never part of the
# product.
include(${CMAKE_CURRENT_LIST_DIR}/Sandbox.cmake)
add_library(vantrel_sim STATIC
    src/simulation/SimulatedPlatform.cpp src/simulation/SimulatedPlatform.h
    src/simulation/SimulatedVolumes.cpp src/simulation/SimulatedToolAnswers.cpp
    src/simulation/ReplayedPlatform.cpp src/simulation/ReplayedPlatform.h
    src/simulation/SimulatedStreams.h)
target_compile_options(vantrel_sim PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_sim PUBLIC vantrel_sandbox)

if(VANTREL_DEMO)
    # The stand-in disk image the demo "downloads", made at build time.
    set(VANTREL_DEMO_FIXTURE ${CMAKE_BINARY_DIR}/demo-fixture)
    add_custom_command(OUTPUT ${VANTREL_DEMO_FIXTURE}/003_Family_11.1.5.dmg
                       COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-fixture.sh ${VANTREL_DEMO_FIXTURE}
                       DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-fixture.sh VERBATIM)
    add_custom_target(vantrel_demo_fixture DEPENDS ${VANTREL_DEMO_FIXTURE}/003_Family_11.1.5.dmg)

    add_executable(vantrel-demo src/demo/DemoMain.cpp src/demo/DemoOptions.cpp src/demo/DemoOptions.h)
    target_compile_definitions(vantrel-demo PRIVATE
        VANTREL_DEMO_IMAGE="${VANTREL_DEMO_FIXTURE}/003_Family_11.1.5.dmg")
    target_compile_options(vantrel-demo PRIVATE ${VANTREL_WARNINGS})
    # --ca: the demo's downloads may trust a local test server's authority.
    target_link_libraries(vantrel-demo PRIVATE vantrel_sim vantrel_window "-Wl,--wrap=curl_easy_init")
    add_dependencies(vantrel-demo vantrel_demo_fixture)
endif()

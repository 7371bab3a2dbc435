# The sandbox that runs the real administrator scripts against a folder of their own, with stand-ins of
# macOS's tools, and the canned answers of pkgutil and hdiutil: what the tests' fake system and the
# simulated Mac share. Built wherever the tests are (on a Mac too: the engine's tests use it); never part of
# the product.
add_library(vantrel_sandbox STATIC
    src/simulation/Sandbox.cpp src/simulation/Sandbox.h
    src/simulation/SimulatedSignatures.cpp src/simulation/SimulatedSignatures.h
    src/simulation/SimulatedDiskImages.cpp src/simulation/SimulatedDiskImages.h)
target_compile_options(vantrel_sandbox PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_sandbox PUBLIC vantrel_engine)

# The stand-ins of macOS's own tools that the administrator scripts meet in the sandbox, shell files of
# their own (resources/sandbox), embedded as the scripts are.
file(GLOB VANTREL_SANDBOX_TOOLS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/sandbox/*.sh)
vantrel_add_embedded_files(vantrel_sandbox_tools SandboxToolFiles.h SandboxToolFiles ${VANTREL_SANDBOX_TOOLS})
target_link_libraries(vantrel_sandbox PRIVATE vantrel_sandbox_tools)

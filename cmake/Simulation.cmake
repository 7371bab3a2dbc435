# The simulated system that the end-to-end tests and vantrel-demo run the wizard on. Never part of the
# product.
add_library(vantrel_sim STATIC src/Simulation.cpp src/Simulation.h)
target_compile_options(vantrel_sim PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_sim PUBLIC vantrel_core)

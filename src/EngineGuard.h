// Included last by every file of the engine (everything but the window): the engine is built with
// juce_core and juce_events alone, so that the command line, the tests and the window all run the same
// code, and nothing of the window creeps into it. A window header included before this stops the build.
// Deliberately without an include guard: it checks whatever came before it, each time.

#if defined(JUCE_GUI_BASICS_H_INCLUDED) || defined(JUCE_GRAPHICS_H_INCLUDED) ||                              \
    defined(JUCE_DATA_STRUCTURES_H_INCLUDED)
#error                                                                                                       \
    "A window header (juce_gui_basics, juce_graphics or juce_data_structures) was included in an engine file."
#endif

# JUCE modules are compiled into whichever target links them. Each module set below is compiled once,
# as one static library, and every executable links exactly one of them, so no JUCE symbol is ever
# defined twice. Our own libraries only borrow the headers and definitions.

set(GRIVO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_JACK=0)

# grivo_add_juce_modules(<name> [DEFINITIONS defs...] MODULES modules...)
function(grivo_add_juce_modules name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS;MODULES" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags PkgConfig::GRIVO_CODECS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_definitions(${name}
        PUBLIC ${GRIVO_JUCE_DEFINITIONS} ${ARG_DEFINITIONS}
        INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# The non-GUI modules: everything the engine and its tests need.
grivo_add_juce_modules(grivo_juce_core
    MODULES juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_audio_basics
            juce::juce_audio_formats)

# The GUI modules on top of those: the editor library's tests and benchmarks. The plug-in compiles its
# own set through juce_audio_utils.
grivo_add_juce_modules(grivo_juce_gui
    MODULES juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_audio_basics
            juce::juce_audio_formats juce::juce_graphics juce::juce_gui_basics)

# grivo_use_juce_headers(<target>): compile <target> against the JUCE headers without linking any
# module; the executable that finally links <target> brings the module code.
function(grivo_use_juce_headers target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:grivo_juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:grivo_juce_core,INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PUBLIC juce::juce_recommended_config_flags)
endfunction()

# grivo_use_juce_gui_headers(<target>): the same with the GUI module headers.
function(grivo_use_juce_gui_headers target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:grivo_juce_gui,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:grivo_juce_gui,INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PUBLIC juce::juce_recommended_config_flags)
endfunction()

# The modules a host needs, with VST3 and LV2 hosting: for the tests that load the built plug-ins the
# way a DAW does. Kept apart so the plug-in itself never contains hosting code.
function(grivo_add_host_modules)
    if(NOT TARGET grivo_juce_host)
        grivo_add_juce_modules(grivo_juce_host
            DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_MODAL_LOOPS_PERMITTED=1
            MODULES juce::juce_audio_processors juce::juce_audio_formats)
    endif()
endfunction()

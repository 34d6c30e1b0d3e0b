# The Wayland clients of our own that the tests and the benchmarks put on their compositors: a
# pointer (tamsel-test-pointer) and a window of one colour that reports its input
# (tamsel-test-window). The wlroots protocols that they speak are described only in Debian's
# Rust package of the Wayland protocols; their glue, like xdg-shell's, is generated here from the
# installed descriptions. Where something is missing, no target is defined.
if(TARGET tamsel-test-window)
  return()
endif()
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(test_wayland_client IMPORTED_TARGET wayland-client)
  pkg_check_modules(test_xkbcommon IMPORTED_TARGET xkbcommon)
  pkg_check_modules(test_wayland_server IMPORTED_TARGET wayland-server)
  pkg_get_variable(test_wayland_protocols_dir wayland-protocols pkgdatadir)
endif()
find_program(TAMSEL_WAYLAND_SCANNER wayland-scanner)
file(GLOB test_wlr_protocol_dirs /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
find_path(TAMSEL_TEST_WLR_PROTOCOLS_DIR wlr-virtual-pointer-unstable-v1.xml
          PATHS ${test_wlr_protocol_dirs} NO_DEFAULT_PATH
          DOC "The wlroots protocols' descriptions, from librust-wayland-protocols-dev")
set(test_xdg_shell_xml ${test_wayland_protocols_dir}/stable/xdg-shell/xdg-shell.xml)
set(test_virtual_pointer_xml ${TAMSEL_TEST_WLR_PROTOCOLS_DIR}/wlr-virtual-pointer-unstable-v1.xml)
set(test_layer_shell_xml ${TAMSEL_TEST_WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml)
if(NOT (test_wayland_client_FOUND AND test_wayland_server_FOUND AND test_xkbcommon_FOUND
        AND TAMSEL_WAYLAND_SCANNER AND EXISTS ${test_xdg_shell_xml}
        AND EXISTS ${test_virtual_pointer_xml} AND EXISTS ${test_layer_shell_xml}))
  return()
endif()

# wayland-scanner writes C, whose interface tables need C's linkage.
enable_language(C)
set(test_glue_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland_glue)
set(test_glue_sources "")
foreach(xml ${test_xdg_shell_xml} ${test_virtual_pointer_xml} ${test_layer_shell_xml})
  get_filename_component(protocol ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${test_glue_dir}/${protocol}-client-protocol.h ${test_glue_dir}/${protocol}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${test_glue_dir}
    COMMAND ${TAMSEL_WAYLAND_SCANNER} client-header ${xml}
            ${test_glue_dir}/${protocol}-client-protocol.h
    COMMAND ${TAMSEL_WAYLAND_SCANNER} private-code ${xml} ${test_glue_dir}/${protocol}-protocol.c
    DEPENDS ${xml}
    COMMENT "Generating the Wayland glue of ${protocol}")
  list(APPEND test_glue_sources ${test_glue_dir}/${protocol}-client-protocol.h
                                ${test_glue_dir}/${protocol}-protocol.c)
endforeach()
add_library(tamsel_test_wayland_glue STATIC ${test_glue_sources})
target_include_directories(tamsel_test_wayland_glue PUBLIC ${test_glue_dir})
target_link_libraries(tamsel_test_wayland_glue PUBLIC PkgConfig::test_wayland_client)

# The tests' own compositor (tests/wayland_scripted_compositor.h) serves the layer shell, whose
# popups are xdg-shell's, the viewporter and fractional scales.
set(test_server_glue_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland_server_glue)
set(test_server_glue_sources "")
set(test_viewporter_xml ${test_wayland_protocols_dir}/stable/viewporter/viewporter.xml)
set(test_fractional_scale_xml
    ${test_wayland_protocols_dir}/staging/fractional-scale/fractional-scale-v1.xml)
foreach(xml ${test_layer_shell_xml} ${test_xdg_shell_xml} ${test_viewporter_xml}
            ${test_fractional_scale_xml})
  get_filename_component(protocol ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${test_server_glue_dir}/${protocol}-server-protocol.h
           ${test_server_glue_dir}/${protocol}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${test_server_glue_dir}
    COMMAND ${TAMSEL_WAYLAND_SCANNER} server-header ${xml}
            ${test_server_glue_dir}/${protocol}-server-protocol.h
    COMMAND ${TAMSEL_WAYLAND_SCANNER} private-code ${xml}
            ${test_server_glue_dir}/${protocol}-protocol.c
    DEPENDS ${xml}
    COMMENT "Generating the Wayland server glue of ${protocol}")
  list(APPEND test_server_glue_sources ${test_server_glue_dir}/${protocol}-server-protocol.h
                                       ${test_server_glue_dir}/${protocol}-protocol.c)
endforeach()
add_library(tamsel_test_wayland_server_glue STATIC ${test_server_glue_sources})
target_include_directories(tamsel_test_wayland_server_glue PUBLIC ${test_server_glue_dir})
target_link_libraries(tamsel_test_wayland_server_glue PUBLIC PkgConfig::test_wayland_server)

add_executable(tamsel-test-pointer ${CMAKE_CURRENT_LIST_DIR}/wayland_virtual_pointer.cpp)
target_link_libraries(tamsel-test-pointer PRIVATE tamsel_options tamsel_test_wayland_glue)
add_executable(tamsel-test-window ${CMAKE_CURRENT_LIST_DIR}/wayland_solid_window.cpp)
target_link_libraries(tamsel-test-window PRIVATE tamsel_options tamsel_test_wayland_glue
                                                 PkgConfig::test_xkbcommon)

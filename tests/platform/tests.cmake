# The platform tests: the window tests run the application built with the test page below
# (tovrin-studio-test, which also writes the page's console to standard output), each test in
# its own X server and D-Bus session (with-display); the host tests run tovrin-studio itself.
tovrin_embedded_files(tovrin_ui_testpage ${CMAKE_CURRENT_SOURCE_DIR}/platform/page)
tovrin_studio_program(tovrin-studio-test tovrin_ui_testpage)
target_compile_definitions(tovrin-studio-test PRIVATE TOVRIN_WEB_CONSOLE=1)

# The application with the real interface and a probe script that reports its screens.
tovrin_studio_program(tovrin-studio-probe tovrin_ui)
target_compile_definitions(tovrin-studio-probe PRIVATE TOVRIN_WEB_CONSOLE=1
  TOVRIN_PAGE_PROBE_FILE="${CMAKE_CURRENT_SOURCE_DIR}/platform/probe.js")

if(TOVRIN_SANITIZE)
  # LeakSanitizer's exit check crashes scanning the thread-local storage of GTK and WebKitGTK
  # when they were loaded with dlopen (GCC 12's runtime with glibc 2.36). Under the sanitizers
  # the window test programs therefore map those libraries at start, as needed libraries; the
  # window module itself is still loaded with dlopen and resolves against the executable.
  foreach(program tovrin-studio-test tovrin-studio-probe)
    target_link_libraries(${program} PRIVATE -Wl,--no-as-needed PkgConfig::GTK PkgConfig::WEBKIT)
  endforeach()
endif()

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_platform PRIVATE tovrin_window tovrin_context tovrin_ui_testpage PkgConfig::X11)
add_dependencies(test_platform tovrin-studio tovrin-studio-test tovrin-studio-probe)
set_target_properties(test_platform PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/platform/with-display)

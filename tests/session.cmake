# Whole game sessions: the soak's long run, and a short session under valgrind's memcheck.
# Sees every frame and the panels' handles by wrapping PresentScreen and LoadGraphGrid.
target_link_options(test_session PRIVATE -Wl,--wrap=_Z13PresentScreenv
  -Wl,--wrap=_Z13LoadGraphGridPKciiiiiPii)
target_compile_definitions(test_session PRIVATE
  TILORA_SAMPLE_PICTURE="${CMAKE_SOURCE_DIR}/assets/Grap01.jpg")

set(SESSION_ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")

# 100,000 frames in each mode; left out of CI with -LE long.
add_test(NAME session.soak_long COMMAND test_session --gtest_filter=Modes/Soak.*)
set_tests_properties(session.soak_long PROPERTIES LABELS long TIMEOUT 1800
  ENVIRONMENT "${SESSION_ENVIRONMENT};TILORA_SOAK_FRAMES=100000")

# Valgrind would only see the sanitizers' own allocator in a sanitized build.
find_program(VALGRIND_PROGRAM valgrind)
if(VALGRIND_PROGRAM AND NOT TILORA_SANITIZE)
  add_test(NAME session.memcheck COMMAND ${VALGRIND_PROGRAM} --error-exitcode=1
    --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite
    --num-callers=40
    --suppressions=${CMAKE_SOURCE_DIR}/tests/valgrind.supp
    $<TARGET_FILE:test_session> --gtest_filter=Modes/Session.*)
  set_tests_properties(session.memcheck PROPERTIES LABELS memcheck TIMEOUT 600
    ENVIRONMENT "${SESSION_ENVIRONMENT}")
endif()

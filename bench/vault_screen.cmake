# The app's vault screen offscreen over 10k and 100k synthetic logins: unlock to the list shown, a keystroke in the
# search field, a scroll step, and the private memory with the list shown.
ql_add_bench(vault_screen LIBS QuenlockShell HearthcoreDesktopTesting Qt6::Test)
target_include_directories(bench_vault_screen PRIVATE ${CMAKE_SOURCE_DIR}/tests)

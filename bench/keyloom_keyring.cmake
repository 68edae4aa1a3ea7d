ql_add_bench(keyloom_keyring LIBS keyloom)
target_include_directories(bench_keyloom_keyring PRIVATE ${CMAKE_SOURCE_DIR}/Hearthcore/Core/Libs/keyloom/src)

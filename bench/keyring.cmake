ql_add_bench(keyring LIBS keyloom)
target_include_directories(bench_keyring PRIVATE ${CMAKE_SOURCE_DIR}/Hearthcore/Core/Libs/keyloom/src)

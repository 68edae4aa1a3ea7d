ql_add_bench(keyloom_item_encryption LIBS keyloom)
target_include_directories(bench_keyloom_item_encryption PRIVATE ${CMAKE_SOURCE_DIR}/Hearthcore/Core/Libs/keyloom/src)

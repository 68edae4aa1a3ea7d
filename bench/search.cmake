# Search, page match, list sort and the first search after unlock over 1k, 10k and 100k synthetic logins, beside a
# plain in-memory scan of the same fields.
ql_add_bench(search LIBS Hearthcore QuenlockHelperAgent)
target_include_directories(bench_search PRIVATE ${CMAKE_SOURCE_DIR}/tests)

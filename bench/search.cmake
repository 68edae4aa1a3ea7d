# Search, page match and list re-sort over 10,000 logins held in memory, beside a plain substring scan.
ql_add_bench(search LIBS Hearthcore)
target_include_directories(bench_search PRIVATE ${CMAKE_SOURCE_DIR}/tests)

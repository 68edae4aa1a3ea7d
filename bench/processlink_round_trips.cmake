# Round trips over the app-helper socket: a small call, the whole vault's 1,000 items and a search of 10,000.
ql_add_bench(processlink_round_trips LIBS Hearthcore)
target_include_directories(bench_processlink_round_trips PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# 50 clients at once against one local web service: sign-up, login, 200 uploads and a sync each.
ql_add_bench(local_web_service LIBS localservice keyloom)
target_include_directories(bench_local_web_service PRIVATE ${CMAKE_SOURCE_DIR}/tests)

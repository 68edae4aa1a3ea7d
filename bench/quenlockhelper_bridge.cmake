# The helper program's browser bridge as a child process: fill round trips from the app through its relay and TLS
# server with 1 and 20 connected extensions (fake ones in the benchmark's process), and its private memory with 20.
ql_add_bench(quenlockhelper_bridge LIBS Hearthcore Qt6::WebSockets Qt6::Network OpenSSL::SSL OpenSSL::Crypto)
target_sources(bench_quenlockhelper_bridge PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fake_extension.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_tls_client.cpp ${CMAKE_SOURCE_DIR}/tests/support/test_pki.cpp)
target_include_directories(bench_quenlockhelper_bridge PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(bench_quenlockhelper_bridge QuenlockHelper)

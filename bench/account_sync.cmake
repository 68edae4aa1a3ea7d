# The sync at 10,000 items against the local web service, the envelope's sealing and the helper's memory. Uses the
# end-to-end sync tests' device (tests/Core/Account/Sync/sync_device.h).
find_package(GTest REQUIRED)
ql_add_bench(account_sync LIBS Hearthcore GTest::gtest OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_sources(bench_account_sync PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_pki.cpp)
target_include_directories(bench_account_sync PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
target_compile_definitions(bench_account_sync PRIVATE
  QL_LOCAL_SERVICE_BINARY="${CMAKE_BINARY_DIR}/LocalWebService/QuenlockLocalService")
add_dependencies(bench_account_sync QuenlockLocalService)
# The helper-memory benchmark starts the helper program.
add_dependencies(bench_account_sync QuenlockHelper)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# A bare libcurl handle is the reference the library's requests are measured against.
ql_add_bench(mwhttp_requests LIBS MWHTTP PkgConfig::HTTPLIB PkgConfig::CURL OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_sources(bench_mwhttp_requests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_pki.cpp)
target_include_directories(bench_mwhttp_requests PRIVATE ${CMAKE_SOURCE_DIR}/tests)

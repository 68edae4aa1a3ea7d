pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# libcurl only as the reference a bare client gives; nothing of the project links it.
pkg_check_modules(BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
ql_add_bench(mwhttp_requests LIBS MWHTTP PkgConfig::HTTPLIB PkgConfig::BENCH_CURL OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_sources(bench_mwhttp_requests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_pki.cpp)
target_include_directories(bench_mwhttp_requests PRIVATE ${CMAKE_SOURCE_DIR}/tests)

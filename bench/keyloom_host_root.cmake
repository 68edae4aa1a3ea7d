# get_host_root against the full Debian public suffix list, beside libpsl on the same hosts and list.
# libpsl is only the point of comparison here; the product does not use it.
ql_add_bench(keyloom_host_root LIBS keyloom)
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)
target_link_libraries(bench_keyloom_host_root PRIVATE PkgConfig::LIBPSL)

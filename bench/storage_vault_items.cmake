# The vault store's item steps at 1,000, 10,000 and 100,000 items, each beside raw SQLCipher on the same file.
ql_add_bench(storage_vault_items LIBS Hearthcore PkgConfig::SQLCIPHER)
target_compile_definitions(bench_storage_vault_items PRIVATE SQLITE_HAS_CODEC)

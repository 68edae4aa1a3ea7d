# The vault store's bulk insert and whole-vault read over 10,000 login items, beside raw SQLCipher.
ql_add_bench(storage_vault_items LIBS Hearthcore PkgConfig::SQLCIPHER)
target_compile_definitions(bench_storage_vault_items PRIVATE SQLITE_HAS_CODEC)

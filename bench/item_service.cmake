ql_add_bench(item_service LIBS Hearthcore)

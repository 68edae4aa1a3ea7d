ql_add_bench(futures LIBS Hearthcore)

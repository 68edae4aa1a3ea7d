# Round trips over the app-helper socket: a small call and the whole vault's 1,000 items.
ql_add_bench(processlink_round_trips LIBS Hearthcore)

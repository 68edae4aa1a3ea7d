# The helper program as a child process over 1,000 and 10,000 logins: its resident memory idle after the unlock,
# and calls per second over seven connections while an eighth never reads.
ql_add_bench(quenlockhelper_link LIBS Hearthcore)
add_dependencies(bench_quenlockhelper_link QuenlockHelper)

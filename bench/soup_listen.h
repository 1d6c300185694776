/* The common end of the bare libsoup servers of the benches (bench_soup_idle, bench_ws_echo). */
#pragma once
#include <libsoup/soup.h>

/* Listens with `server` on 127.0.0.1 (any free port), prints "listening <port>" once it listens and
 * runs the default main loop for good. When it cannot listen it says why on stderr, after `name`,
 * and answers 1 (the program's exit status). */
int soup_listen_and_run(SoupServer* server, const char* name);

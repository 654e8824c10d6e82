/*
 * Blocks signals on the calling thread and its later threads, except those a crash raises there.
 */
#include "panel_threads.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>

void keepSignalsFromServerThreads() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&blocked, crash);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

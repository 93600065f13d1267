// Loaded with LD_PRELOAD: the Nth pthread_create of the process (PELOTAS_FAIL_THREAD=N) fails
// with EAGAIN, as it does when the user's limit of processes is reached.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attributes,
                              void* (*Start)(void*), void* Argument) {
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto Real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    static const int Failing = [] {
        const char* N = std::getenv("PELOTAS_FAIL_THREAD");
        return N ? std::atoi(N) : 0;
    }();
    static std::atomic<int> Calls{0};
    if (++Calls == Failing)
        return EAGAIN;
    return Real(Thread, Attributes, Start, Argument);
}

// floor [THREADS]
// The sleeping-threads floor: THREADS threads (4 by default) that only sleep 10 ms in a loop,
// as the balls' threads do between steps, until SIGTERM. What the program costs before it
// draws or shows anything.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int Argc, char** Argv) {
    const int Threads = Argc > 1 ? std::atoi(Argv[1]) : 4;
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGTERM);
    sigaddset(&Stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr); // for the threads too: the main one waits
    std::vector<std::jthread> Sleepers;
    for (int I = 0; I < Threads; ++I)
        Sleepers.emplace_back([](std::stop_token Token) {
            while (!Token.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    int Signal = 0;
    sigwait(&Stop, &Signal);
    return 0; // the jthreads are asked to stop and joined
}

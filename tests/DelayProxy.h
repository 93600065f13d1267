#pragma once

// A display far away: a TCP forwarder on the loopback that holds whatever it reads for a fixed
// time before it passes it on, in each direction.

#include "DisplayNumbers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xharness {

// Listens on the loopback, on the TCP port of a display number of its own, and forwards each
// connection to the loopback port Target: every chunk read from either end is written to the
// other Delay after it came, in the order it came, and the end of a stream too. One thread,
// asleep in poll until something comes or the next chunk is due.
class TDelayProxy {
public:
    using Clock = std::chrono::steady_clock;

    TDelayProxy(int Target, Clock::duration Delay) : m_target(Target), m_delay(Delay) {
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        // A number no X server of this machine holds (each keeps a lock file) and whose port
        // is free: one of PELOTAS_TEST_DISPLAYS, or else from 300 up, for the X servers the
        // tests start take the lowest free numbers.
        const TDisplayRange Range = TestDisplays();
        const int First = Range.Set ? Range.First : 300, Last = Range.Set ? Range.Last : 999;
        for (int Number = First; Number <= Last && Range.Error.empty() && m_number < 0; ++Number) {
            if (DisplayTaken(Number))
                continue;
            const int Four = Listen(AF_INET, 6000 + Number);
            if (Four < 0)
                continue;
            // "localhost" may name ::1 first; where the loopback has no IPv6, only IPv4.
            const int Six = Listen(AF_INET6, 6000 + Number);
            if (Six < 0 && errno == EADDRINUSE) {
                close(Four);
                continue;
            }
            m_listening = {Four};
            if (Six >= 0)
                m_listening.push_back(Six);
            m_number = Number;
        }
        if (m_number >= 0)
            m_thread = std::thread(&TDelayProxy::Run, this);
    }
    TDelayProxy(const TDelayProxy&) = delete;
    TDelayProxy& operator=(const TDelayProxy&) = delete;
    ~TDelayProxy() {
        if (m_thread.joinable()) {
            [[maybe_unused]] const ssize_t Written = write(m_stop[1], "", 1);
            m_thread.join();
        }
        for (const TLink& Link : m_links) {
            close(Link.Up.From);
            close(Link.Up.To);
        }
        for (int Fd : m_listening)
            close(Fd);
        for (int Fd : m_stop)
            if (Fd >= 0)
                close(Fd);
    }

    bool Listening() const { return m_number >= 0; }
    // The display number whose port it listens on: the program is given localhost:Number.
    int Number() const { return m_number; }

private:
    struct TChunk {
        Clock::time_point Due;
        std::string Bytes; // empty: the end of the stream
    };
    // One way of a connection: read from From, written to To.
    struct TWay {
        int From = -1, To = -1;
        std::deque<TChunk> Queue;
        std::size_t Written = 0; // of the first chunk
        bool Ended = false;      // From has nothing more to say
        bool Closed = false;     // and To has been told so
        bool Blocked = false;    // To has no room for what is due
    };
    struct TLink {
        TWay Up, Down; // the client's way to the server, and back
        bool Broken = false;
    };

    static int Listen(int Family, int Port) {
        const int Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (Fd < 0)
            return -1;
        const int On = 1;
        setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
        int Bound = -1;
        if (Family == AF_INET) {
            sockaddr_in Address{};
            Address.sin_family = AF_INET;
            Address.sin_port = htons(uint16_t(Port));
            Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            Bound = bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        } else {
            setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On);
            sockaddr_in6 Address{};
            Address.sin6_family = AF_INET6;
            Address.sin6_port = htons(uint16_t(Port));
            Address.sin6_addr = in6addr_loopback;
            Bound = bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        }
        if (Bound != 0 || listen(Fd, 16) != 0) {
            const int Error = errno;
            close(Fd);
            errno = Error;
            return -1;
        }
        return Fd;
    }

    // A new connection to the target, or -1.
    int Connect() const {
        const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Fd < 0)
            return -1;
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(uint16_t(m_target));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
            close(Fd);
            return -1;
        }
        return Fd;
    }

    static void Configure(int Fd) {
        fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
        const int On = 1; // each chunk leaves when it is due, not when a segment fills
        setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    }

    void Accept(int Listener) {
        const int Client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client < 0)
            return;
        const int Server = Connect();
        if (Server < 0) {
            close(Client);
            return;
        }
        Configure(Client);
        Configure(Server);
        TLink& Link = m_links.emplace_back();
        Link.Up.From = Link.Down.To = Client;
        Link.Up.To = Link.Down.From = Server;
    }

    void Read(TLink& Link, TWay& Way) {
        char Buffer[1 << 16];
        const ssize_t N = read(Way.From, Buffer, sizeof Buffer);
        if (N < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        Way.Queue.push_back(
            {Clock::now() + m_delay, N > 0 ? std::string(Buffer, std::size_t(N)) : std::string()});
        if (N <= 0)
            Way.Ended = true;
        if (N < 0)
            Link.Broken = true;
    }

    // Writes what is due; false while the first chunk due waits for room in the socket.
    bool Deliver(TLink& Link, TWay& Way, Clock::time_point Now) {
        while (!Way.Queue.empty() && Way.Queue.front().Due <= Now) {
            const std::string& Bytes = Way.Queue.front().Bytes;
            if (Bytes.empty()) {
                shutdown(Way.To, SHUT_WR);
                Way.Closed = true;
                Way.Queue.pop_front();
                continue;
            }
            const ssize_t N =
                send(Way.To, Bytes.data() + Way.Written, Bytes.size() - Way.Written, MSG_NOSIGNAL);
            if (N < 0) {
                if (errno == EAGAIN)
                    return false;
                Link.Broken = true;
                return true;
            }
            Way.Written += std::size_t(N);
            if (Way.Written == Bytes.size()) {
                Way.Queue.pop_front();
                Way.Written = 0;
            }
        }
        return true;
    }

    void Run() {
        while (true) {
            const Clock::time_point Now = Clock::now();
            // What is due goes first; a link done with, or broken, goes.
            std::optional<Clock::time_point> Next;
            for (auto It = m_links.begin(); It != m_links.end();) {
                for (TWay* Way : {&It->Up, &It->Down}) {
                    Way->Blocked = !Deliver(*It, *Way, Now);
                    if (!Way->Blocked && !Way->Queue.empty() &&
                        (!Next || Way->Queue.front().Due < *Next))
                        Next = Way->Queue.front().Due;
                }
                if (It->Broken || (It->Up.Closed && It->Down.Closed)) {
                    close(It->Up.From);
                    close(It->Up.To);
                    It = m_links.erase(It);
                } else {
                    ++It;
                }
            }
            // The stop, the listeners, then two for each way: its end to read from (until
            // that has ended) and its end to write to (while that has no room).
            std::vector<pollfd> Waits = {{m_stop[0], POLLIN, 0}};
            for (int Fd : m_listening)
                Waits.push_back({Fd, POLLIN, 0});
            const std::size_t First = Waits.size();
            std::vector<std::pair<TLink*, TWay*>> Ways;
            for (TLink& Link : m_links)
                for (TWay* Way : {&Link.Up, &Link.Down}) {
                    Waits.push_back({Way->Ended ? -1 : Way->From, POLLIN, 0});
                    Waits.push_back({Way->Blocked ? Way->To : -1, POLLOUT, 0});
                    Ways.emplace_back(&Link, Way);
                }
            int Timeout = -1;
            if (Next)
                Timeout = int(std::max<long>(
                    0, long(std::chrono::ceil<std::chrono::milliseconds>(*Next - Now).count())));
            if (poll(Waits.data(), Waits.size(), Timeout) < 0 && errno != EINTR)
                return;
            if (Waits[0].revents)
                return;
            for (std::size_t I = 0; I < m_listening.size(); ++I)
                if (Waits[1 + I].revents & POLLIN)
                    Accept(m_listening[I]);
            for (std::size_t I = 0; I < Ways.size(); ++I)
                if (Waits[First + 2 * I].revents)
                    Read(*Ways[I].first, *Ways[I].second);
        }
    }

    int m_target;
    Clock::duration m_delay;
    int m_stop[2] = {-1, -1};
    std::vector<int> m_listening;
    int m_number = -1;
    std::list<TLink> m_links; // where each stays put, for the pointers Run keeps a round
    std::thread m_thread;
};

} // namespace xharness

/*
 * Relays bytes and passed descriptors between one client and a compositor on a single background
 * thread. The constructor opens the listening socket and starts the thread, which accepts the
 * client, connects onwards and then sleeps in poll until either side or the wake pipe has
 * something. The test's thread only leaves a request in atomic flags, with a forged event stored
 * beforehand, and writes to the pipe. Client bytes pass on as they come, while the compositor's
 * are cut at message boundaries so that an event can be inserted there.
 */
#pragma once

// A Wayland socket of a test's own in front of a compositor's: what each side sends passes to
// the other, the descriptors sent with it too, until the test forges an error from the
// compositor (its wl_display's error event), as a compositor sends one for a request it
// refuses.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace xharness {

class TWaylandProxy {
public:
    // Listens on Runtime/Name for one client, and connects it to Runtime/Compositor.
    TWaylandProxy(const std::string& Runtime, const std::string& Compositor,
                  const std::string& Name)
        : m_compositor(Runtime + "/" + Compositor), m_path(Runtime + "/" + Name) {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un Address = Of(m_path);
        // On failure no thread is started, which is how Listening() reports it. bind also fails
        // where the path already exists, hence the unlink in the destructor.
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
            listen(m_listener, 1) != 0 || pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { Pump(); });
    }
    // The thread holds this, and the object owns its descriptors, so it must stay in one place.
    TWaylandProxy(const TWaylandProxy&) = delete;
    TWaylandProxy& operator=(const TWaylandProxy&) = delete;
    ~TWaylandProxy() {
        m_stop = true;
        Wake();
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, since Pump uses these descriptors until it returns. Those
        // never opened are still -1.
        for (int Fd : {m_listener, m_client, m_server, m_wake[0], m_wake[1]})
            if (Fd >= 0)
                close(Fd);
        unlink(m_path.c_str());
    }

    bool Listening() const { return m_thread.joinable(); }

    // The compositor's error event for Object, with Code and Message, sent to the client
    // between two of the compositor's own messages.
    void ForgeError(std::uint32_t Object, std::uint32_t Code, const std::string& Message) {
        std::vector<std::uint8_t> Event;
        // Wayland's words are in the machine's own byte order, so they are copied unchanged.
        const auto Word = [&](std::uint32_t W) {
            const auto* Bytes = reinterpret_cast<const std::uint8_t*>(&W);
            Event.insert(Event.end(), Bytes, Bytes + 4);
        };
        // A string's length counts its terminating NUL, but not the padding to a multiple of four.
        // For "no", Text is 3, Padded 4 and Size 24.
        const std::uint32_t Text = std::uint32_t(Message.size() + 1);
        const std::uint32_t Padded = (Text + 3) & ~3u;
        const std::uint32_t Size = 8 + 4 + 4 + 4 + Padded;
        Word(1);          // wl_display
        Word(Size << 16); // its event 0: error
        Word(Object);
        Word(Code);
        Word(Text);
        Event.insert(Event.end(), Message.begin(), Message.end());
        // Adds the NUL and the padding in one go: for "no", 22 bytes become 24.
        Event.resize(Size, 0);
        m_forged = std::move(Event);
        // Set after the bytes are in place: Pump reads m_forged only once it has seen this flag.
        m_forge = true;
        Wake();
    }

private:
    static sockaddr_un Of(const std::string& Path) {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
        return Address;
    }
    // The byte stays in the pipe until Pump reads it, so a wake sent before Pump reaches poll is
    // not lost.
    void Wake() {
        if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
        }
    }

    // Reads what is there from From, and the descriptors with it; false at its end.
    static bool Receive(int From, std::vector<std::uint8_t>& Bytes, std::vector<int>& Fds) {
        std::array<std::uint8_t, 4096> Buffer;
        alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(int) * 28)];
        iovec Vector = {Buffer.data(), Buffer.size()};
        msghdr Message{};
        Message.msg_iov = &Vector;
        Message.msg_iovlen = 1;
        Message.msg_control = Control;
        Message.msg_controllen = sizeof Control;
        const ssize_t N = recvmsg(From, &Message, MSG_CMSG_CLOEXEC);
        if (N <= 0)
            return false;
        // Appended, not replaced: Down may still hold the start of a message whose rest arrives
        // now.
        Bytes.insert(Bytes.end(), Buffer.begin(), Buffer.begin() + N);
        for (cmsghdr* C = CMSG_FIRSTHDR(&Message); C; C = CMSG_NXTHDR(&Message, C))
            if (C->cmsg_level == SOL_SOCKET && C->cmsg_type == SCM_RIGHTS) {
                // cmsg_len includes the header, so that is taken off first: with a 16-byte header,
                // 24 leaves 8 bytes, two descriptors.
                const std::size_t Count = (C->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const int* Received = reinterpret_cast<const int*>(CMSG_DATA(C));
                Fds.insert(Fds.end(), Received, Received + Count);
            }
        return true;
    }
    // Sends Count bytes of Bytes to To, with every descriptor waiting; false when it failed.
    static bool Send(int To, const std::uint8_t* Bytes, std::size_t Count, std::vector<int>& Fds) {
        // A stream socket may take only part of the bytes, so the rest is offered again. At most
        // 28 descriptors, what Control has room for, go with each sendmsg.
        while (Count > 0) {
            alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(int) * 28)];
            iovec Vector = {const_cast<std::uint8_t*>(Bytes), Count};
            msghdr Message{};
            Message.msg_iov = &Vector;
            Message.msg_iovlen = 1;
            const std::size_t Sent = std::min<std::size_t>(Fds.size(), 28);
            if (Sent > 0) {
                Message.msg_control = Control;
                // The buffer's length includes the alignment padding after the data; cmsg_len
                // below leaves it out.
                Message.msg_controllen = CMSG_SPACE(sizeof(int) * Sent);
                cmsghdr* C = CMSG_FIRSTHDR(&Message);
                C->cmsg_level = SOL_SOCKET;
                C->cmsg_type = SCM_RIGHTS;
                C->cmsg_len = CMSG_LEN(sizeof(int) * Sent);
                std::memcpy(CMSG_DATA(C), Fds.data(), sizeof(int) * Sent);
            }
            // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE and could
            // end the whole test process.
            const ssize_t N = sendmsg(To, &Message, MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            // The kernel holds its own references for the receiver, so these copies are closed
            // here. Erasing them keeps a second round from sending them again.
            for (std::size_t I = 0; I < Sent; ++I)
                close(Fds[I]);
            Fds.erase(Fds.begin(), Fds.begin() + std::ptrdiff_t(Sent));
            Bytes += N;
            Count -= std::size_t(N);
        }
        return true;
    }

    void Pump() {
        m_client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_client < 0 || m_stop)
            return;
        m_server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un Address = Of(m_compositor);
        if (connect(m_server, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
            return;
        // From the compositor, whole messages only, so that a forged one falls between two.
        std::vector<std::uint8_t> Down, Up;
        std::vector<int> DownFds, UpFds;
        while (!m_stop) {
            // No timeout: when both sides are quiet, only the wake pipe gets the thread to look at
            // m_stop and m_forge.
            pollfd Ready[] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(Ready, 3, -1) < 0)
                continue;
            if (Ready[2].revents) {
                char Drained[64];
                // Emptied, or poll would return at once each time and the loop would spin.
                if (read(m_wake[0], Drained, sizeof Drained) < 0) {
                }
            }
            if (Ready[0].revents) {
                // A side that hangs up also sets revents; the read then finds the end and the
                // thread finishes.
                if (!Receive(m_client, Up, UpFds))
                    return;
                if (!Send(m_server, Up.data(), Up.size(), UpFds))
                    return;
                Up.clear();
            }
            if (Ready[1].revents && !Receive(m_server, Down, DownFds))
                return;
            std::size_t Whole = 0;
            // A header is 8 bytes, its second word holding the size in the upper 16 bits. With 30
            // bytes holding a message of 12 and the start of one of 24, Whole stops at 12 and 18
            // bytes wait for the next round.
            while (Down.size() - Whole >= 8) {
                std::uint32_t Header;
                std::memcpy(&Header, &Down[Whole + 4], 4);
                const std::size_t Size = Header >> 16;
                // A size below 8 cannot be a message, and 0 would keep this loop from advancing.
                if (Size < 8 || Down.size() - Whole < Size)
                    break;
                Whole += Size;
            }
            if (Whole > 0 && !Send(m_client, Down.data(), Whole, DownFds))
                return;
            Down.erase(Down.begin(), Down.begin() + std::ptrdiff_t(Whole));
            // Everything sent so far ended on a message boundary, and any partial message is still
            // in Down. The exchange clears the request, so it is sent once.
            if (m_forge.exchange(false)) {
                // An empty list of its own, so that descriptors waiting in DownFds do not leave
                // with the forged event.
                std::vector<int> NoFds;
                Send(m_client, m_forged.data(), m_forged.size(), NoFds);
            }
        }
    }

    std::string m_compositor, m_path;
    // Opened partly by the constructor and partly by Pump, and closed by the destructor alone,
    // whichever way Pump ended.
    int m_listener = -1, m_client = -1, m_server = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop = false, m_forge = false;
    std::vector<std::uint8_t> m_forged;
};

} // namespace xharness

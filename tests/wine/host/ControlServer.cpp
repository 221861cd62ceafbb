/*
 * Runs a line-based request and reply server on one thread, with poll as its only waiting point
 * for the stop descriptor, the listener and the clients. Listen must succeed before Serve, which
 * then loops: it reads from the clients that are ready, passes each complete line to the handler
 * and writes the answer back before taking the next line. The handler runs inside this loop, so a
 * slow command holds up the other clients and the stop request alike. Sockets stay open after
 * Serve returns, until the destructor closes them.
 */
#include "ControlServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovwine {
namespace {

const size_t kReadChunk = 4096;
const size_t kMaxLineBytes = 1 << 20;  // a client sending more without a newline is dropped

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a closed connection into
// an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ControlServer::~ControlServer()
{
    CloseAll();
}

bool ControlServer::Listen(std::string* error)
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 8) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = std::string("listen: ") + std::strerror(errno);
        CloseAll();
        return false;
    }
    m_port = ntohs(address.sin_port);
    return true;
}

void ControlServer::Serve(int stopFd, const Handler& handler)
{
    for (;;) {
        // Rebuilt every round, since clients come and go. Slot 0 is the stop descriptor, slot 1
        // the listener, and client i sits at slot 2 + i.
        std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const Client& client : m_clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        // The clients that were polled, in order; one that has gone is removed.
        std::vector<Client> kept;
        for (size_t i = 0; i < m_clients.size(); ++i) {
            // Hang-ups and errors also set revents, so they reach Receive, where recv reports them
            // and the client is dropped.
            bool alive = fds[2 + i].revents == 0 || Receive(m_clients[i], handler);
            if (alive)
                kept.push_back(m_clients[i]);
            else
                close(m_clients[i].fd);
        }
        m_clients.swap(kept);
        // Accepting comes last because it appends to m_clients; done before the loop above, the
        // new client would have no slot in fds.
        if (fds[1].revents & POLLIN)
            Accept();
    }
}

void ControlServer::Accept()
{
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        m_clients.push_back(Client{fd, std::string()});
}

bool ControlServer::Receive(Client& client, const Handler& handler)
{
    char buffer[kReadChunk];
    ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    client.input.append(buffer, static_cast<size_t>(n));
    size_t end;
    // One read can hold several lines or part of one: from "PTY\r\nCOU" this runs PTY and keeps
    // COU until the rest arrives.
    while ((end = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!WriteAll(client.fd, handler(line) + "\n"))
            return false;
    }
    // Only the unfinished tail is measured here, as complete lines have already been removed.
    return client.input.size() <= kMaxLineBytes;
}

void ControlServer::CloseAll()
{
    for (const Client& client : m_clients)
        close(client.fd);
    m_clients.clear();
    if (m_listenFd >= 0)
        close(m_listenFd);
    m_listenFd = -1;
}

}  // namespace ovwine

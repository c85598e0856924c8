/*
 * Serves generated bytes over loopback HTTP, so that tests can check whole, resumed and broken-off
 * downloads against known contents. The constructor binds a port and starts a thread that accepts
 * connections; each connection gets its own thread, which reads one request, logs it, answers it
 * and closes. Options are fixed at construction, while atomics carry the hold, stop and cut states
 * between threads, and two mutexes guard the request log and the list of connection threads.
 * Destruction stops the accepting thread first and then joins the connections.
 */
#include "support/RangeFileServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {

namespace {
// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has hung up
// into an error return; without it SIGPIPE could end the test process.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Needs `name` in lower case, since it is sought in a lower-cased copy. The value is cut from the
// original at the same offsets, so an ETag keeps its case. The leading line break in the key keeps
// "range" from matching inside "If-Range". A header that is absent gives an empty string.
std::string headerOf(const std::string& head, const std::string& name)
{
    std::string lower = head;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n" + name + ":";
    size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size();
    size_t end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ')
        value.erase(value.begin());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
        value.pop_back();
    return value;
}
} // namespace

RangeFileServer::RangeFileServer(Options options)
    : mOptions(std::move(options))
{
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one; getsockname then tells which, for
    // url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mListen, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    if (::pipe2(mStopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Started last, because the thread uses the listening socket and the stop pipe at once.
    mThread = std::thread([this] { acceptLoop(); });
}

RangeFileServer::~RangeFileServer()
{
    // Set before the joins: connection threads look at this flag while they wait for a request,
    // while held and between chunks.
    mStopping = true;
    mHold = false;
    char x = 1;
    // Wakes the accepting thread, whose poll has no timeout.
    ssize_t n = ::write(mStopPipe[1], &x, 1);
    (void)n;
    // Once this thread has ended nobody adds connections, so the list taken below is complete.
    mThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mConnectionsLock);
        connections.swap(mConnections);
    }
    for (auto& t : connections)
        t.join();
    ::close(mListen);
    ::close(mStopPipe[0]);
    ::close(mStopPipe[1]);
}

std::string RangeFileServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

char RangeFileServer::byteAt(std::int64_t offset)
{
    // The product alone repeats every 256 bytes; the quotient shifts the pattern, so data resumed
    // at a wrong offset shows. Offsets 0 and 256 both give 0, but 4096 gives 0 + 1 = 1.
    return char((offset * 131 + offset / 4093) & 0xff);
}

std::string RangeFileServer::contents() const
{
    std::string out(size_t(mOptions.size), '\0');
    for (std::int64_t i = 0; i < mOptions.size; ++i)
        out[size_t(i)] = byteAt(i);
    return out;
}

std::vector<RangeFileServer::Request> RangeFileServer::requests() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

void RangeFileServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{mListen, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mConnectionsLock);
        // A finished connection's thread stays in the list until the destructor joins it.
        mConnections.emplace_back([this, fd] { serve(fd); });
    }
}

void RangeFileServer::serve(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms timeout lets a silent connection notice the stop flag, so that the
        // destructor's join can end.
        if (::poll(&p, 1, 200) == 0) {
            if (mStopping)
                break;
            continue;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, size_t(n));
    }
    if (head.find("\r\n\r\n") == std::string::npos) {
        ::close(fd);
        return;
    }
    Request request;
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    request.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    request.range = headerOf(head, "range");
    request.ifRange = headerOf(head, "if-range");

    const std::int64_t size = mOptions.size;
    // The new ETag counts as soon as the answer to be cut has begun, so a resume with the old one
    // in If-Range fails the comparison below and gets the whole file.
    const std::string etag = mCutDone && !mOptions.etagAfterCut.empty() ? mOptions.etagAfterCut : mOptions.etag;
    std::int64_t from = 0;
    bool partial = false;
    long long asked = -1;
    if (mOptions.ranges && !request.range.empty() && std::sscanf(request.range.c_str(), "bytes=%lld-", &asked) == 1
        && (request.ifRange.empty() || request.ifRange == etag)) {
        if (asked >= size)
            request.status = 416;
        else {
            // With size 1000, "bytes=400-" gives from = 400, a Content-Length of 600 and "bytes
            // 400-999/1000".
            from = asked;
            partial = true;
            request.status = 206;
        }
    } else {
        request.status = request.path == "/file" || request.path.rfind("/file", 0) == 0 ? 200 : 404;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Logged before any byte of the answer goes out, so a client that has its answer finds its
        // request in requests().
        mRequests.push_back(request);
    }
    std::string response;
    if (request.status == 404 || request.status == 416) {
        response = "HTTP/1.1 " + std::to_string(request.status) + (request.status == 404 ? " Not Found" : " Range Not Satisfiable")
            + "\r\nContent-Length: 0\r\nConnection: close\r\n";
        if (request.status == 416)
            response += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        response += "\r\n";
        sendAll(fd, response.data(), response.size());
        ::close(fd);
        return;
    }
    response = std::string("HTTP/1.1 ") + (partial ? "206 Partial Content" : "200 OK") + "\r\n";
    response += "Content-Type: " + mOptions.contentType + "\r\n";
    // Tells the full length even when the body will be cut, which is how the client can tell that
    // the answer broke off.
    response += "Content-Length: " + std::to_string(size - from) + "\r\n";
    if (partial)
        response += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
    if (mOptions.ranges)
        response += "Accept-Ranges: bytes\r\n";
    if (!etag.empty())
        response += "ETag: " + etag + "\r\n";
    if (!mOptions.disposition.empty())
        response += "Content-Disposition: " + mOptions.disposition + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (!sendAll(fd, response.data(), response.size())) {
        ::close(fd);
        return;
    }
    std::int64_t cut = -1;
    // The exchange lets just one connection take the cut, even when several whole-file answers
    // start together.
    if (!partial && mOptions.cutFirstAnswerAfter >= 0 && !mCutDone.exchange(true))
        cut = mOptions.cutFirstAnswerAfter;
    std::string chunk;
    const std::int64_t chunkSize = 64 * 1024;
    for (std::int64_t at = from; at < size;) {
        // Checked between chunks: one already being sent still goes out after hold(true).
        while (mHold && !mStopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (mStopping)
            break;
        std::int64_t n = std::min(chunkSize, size - at);
        // With a cut at 100000 the chunks are 65536 and 34464 bytes; the next n is 0, which ends
        // the loop.
        if (cut >= 0)
            n = std::min(n, from + cut - at);
        if (n <= 0)
            break;
        chunk.resize(size_t(n));
        for (std::int64_t i = 0; i < n; ++i)
            chunk[size_t(i)] = byteAt(at + i);
        if (!sendAll(fd, chunk.data(), chunk.size()))
            break;
        at += n;
        // Counts body bytes handed to the socket, which may be more than the client has read.
        mBytesSent += n;
        if (mOptions.chunkDelayMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(mOptions.chunkDelayMicroseconds));
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace orvane::test

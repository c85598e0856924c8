#pragma once
// A plain HTTP/1.1 server on 127.0.0.1, on a thread of its own, that serves one
// generated file of any size at every path, with or without range support, and
// can break off its first answer after some bytes, or go slowly, the way real
// servers and networks do. Every request's Range and If-Range are logged.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

class RangeFileServer {
public:
    struct Options {
        std::int64_t size = 1 << 20;
        bool ranges = true;
        std::string etag = "\"v1\"";
        std::string contentType = "application/octet-stream";
        std::string disposition = "attachment; filename=\"data.bin\"";
        // The first whole-file answer closes the connection after this many body bytes.
        std::int64_t cutFirstAnswerAfter = -1;
        // The ETag once the first answer was broken off (the file changed on the server).
        std::string etagAfterCut;
        // Pause between chunks of 64 KiB.
        int chunkDelayMicroseconds = 0;
    };
    struct Request {
        std::string path, range, ifRange;
        int status = 0;
    };

    explicit RangeFileServer(Options options);
    ~RangeFileServer();
    RangeFileServer(const RangeFileServer&) = delete;
    RangeFileServer& operator=(const RangeFileServer&) = delete;

    std::string url(const std::string& path = "/file") const;
    // The byte at an offset, and the whole file.
    static char byteAt(std::int64_t offset);
    std::string contents() const;
    std::vector<Request> requests() const;
    std::int64_t bytesSent() const { return mBytesSent.load(); }
    // Stops sending body bytes until released (the connection stays open).
    void hold(bool on) { mHold = on; }

private:
    void acceptLoop();
    void serve(int fd);

    Options mOptions;
    int mListen = -1;
    int mStopPipe[2] = {-1, -1};
    std::uint16_t mPort = 0;
    std::thread mThread;
    std::vector<std::thread> mConnections;
    std::mutex mConnectionsLock;
    mutable std::mutex mLock;
    std::vector<Request> mRequests;
    std::atomic<bool> mCutDone{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mHold{false};
    std::atomic<std::int64_t> mBytesSent{0};
};

} // namespace orvane::test

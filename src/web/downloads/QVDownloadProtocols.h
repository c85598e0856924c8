#pragma once
// What a download entry may ask of its download, what a download tells its
// entry, and where new entries come from. The entry keeps its download alive
// (shared ownership); a download never keeps its entry.

#include "platform/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class QVDownloader {
public:
    virtual ~QVDownloader() = default;
    virtual void pauseDownload() = 0;
    virtual void resumeDownload() = 0;
    virtual void cancelDownload() = 0;
    virtual bool isDownloadPaused() const = 0;
    virtual void detachDownloadDisplay() = 0;
};

class QVDownloadProgressDisplay {
public:
    virtual ~QVDownloadProgressDisplay() = default;
    virtual void onStartDownload(bool isFileSave) = 0;
    // success is true exactly when error is empty.
    virtual void onEndDownload(bool success, const std::optional<Error>& error) = 0;
    virtual void setProgressTo(std::int64_t received, std::int64_t total) = 0;
    virtual void setDownloadListener(std::shared_ptr<QVDownloader> downloader) = 0;
    virtual void setSourceURL(const std::string& url) = 0;
    virtual std::string sourceURL() const = 0;
    virtual void setDestinationPath(const std::string& path) = 0;
    virtual std::string destinationPath() const = 0;
    virtual void displayWillBeRemoved() = 0;
    // The transfer broke off (server, network, disk) and what arrived is kept: the
    // download is paused and may be resumed. The error says why.
    virtual void onDownloadInterrupted(const Error& error) = 0;
};

class QVDownloadDisplayFactory {
public:
    virtual ~QVDownloadDisplayFactory() = default;
    // A new entry, already placed in the download list.
    virtual QVDownloadProgressDisplay* createProgressDisplay() = 0;
};

} // namespace orvane

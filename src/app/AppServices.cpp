/*
 * Keeps registered services in pointers it does not own and falls back to a built-in default
 * object while a slot is null, so callers always get a usable reference.
 */
#include "app/AppServices.h"

namespace orvane::AppServices {
namespace {
DownloadService gDefaultDownloads;
LoginDenyListService gDefaultDenyList;
DownloadService* gDownloads = nullptr;
LoginDenyListService* gDenyList = nullptr;
} // namespace

DownloadService& downloads() { return gDownloads ? *gDownloads : gDefaultDownloads; }
void setDownloads(DownloadService* service) { gDownloads = service; }
LoginDenyListService& loginDenyList() { return gDenyList ? *gDenyList : gDefaultDenyList; }
void setLoginDenyList(LoginDenyListService* service) { gDenyList = service; }
AppHooks& hooks()
{
    static AppHooks h;
    return h;
}

} // namespace orvane::AppServices

/*
 * Feeds an icon file to a gdk-pixbuf loader piece by piece, gives up once the size is known to be
 * out of range, and copies the result out as tightly packed RGBA rows. The asynchronous entry
 * wraps the same decoding in a GTask: one heap-allocated job carries the bytes to the worker and
 * the pixels back. The worker fills the job before it completes the task, so the two threads never
 * use it at once.
 */
#include "location/ui/SiteIconDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

struct Job {
    std::string bytes;
    std::function<void(SiteIcon)> done;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool ok = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer refused)
{
    if (width < 1 || height < 1 || width > SiteIconDecoder::kMaxSide || height > SiteIconDecoder::kMaxSide) {
        *static_cast<bool*>(refused) = true;
        // A zero size makes the loader stop before it allocates the picture.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

} // namespace

// The output arguments are written only on success; a refusal leaves them as the caller had them.
bool SiteIconDecoder::decodeNow(const std::string& bytes, int& width, int& height, std::vector<std::uint8_t>& rgba)
{
    if (bytes.empty() || bytes.size() > kMaxFileBytes)
        return false;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool refused = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &refused);
    // Small pieces, so a refused size stops the work at the header.
    constexpr std::size_t kPiece = 4096;
    bool written = true;
    for (std::size_t at = 0; at < bytes.size() && written && !refused; at += kPiece) {
        std::size_t n = std::min(kPiece, bytes.size() - at);
        written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, nullptr);
    }
    // The loader has to be closed before its last reference goes, so this runs after a refusal or
    // a failed write too.
    gboolean closed = gdk_pixbuf_loader_close(loader, nullptr);
    // The loader owns this picture, which is why the loader is released last.
    GdkPixbuf* pixbuf = (written && closed && !refused) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    bool ok = false;
    if (pixbuf) {
        int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide) {
            int tw = w, th = h;
            if (w > kStoredSide || h > kStoredSide) {
                // One scale for both sides: 1024 x 100 gives 0.03125, so 32 x 3. For 1024 x 8 the
                // height rounds to 0 and is raised to 1.
                double scale = std::min(double(kStoredSide) / w, double(kStoredSide) / h);
                tw = std::max(1, int(w * scale + 0.5));
                th = std::max(1, int(h * scale + 0.5));
            }
            // This makes a new picture even when alpha is present; FALSE means that no colour is
            // turned transparent.
            GdkPixbuf* alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
            GdkPixbuf* scaled = (tw == w && th == h) ? g_object_ref(alpha)
                                                     : gdk_pixbuf_scale_simple(alpha, tw, th, GDK_INTERP_BILINEAR);
            if (scaled && gdk_pixbuf_get_n_channels(scaled) == 4 && gdk_pixbuf_get_bits_per_sample(scaled) == 8) {
                const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
                int stride = gdk_pixbuf_get_rowstride(scaled);
                rgba.resize(std::size_t(tw) * th * 4);
                // Source rows may be padded up to the stride, so each is copied alone: a 3-pixel
                // row keeps 12 bytes.
                for (int y = 0; y < th; ++y)
                    std::memcpy(rgba.data() + std::size_t(y) * tw * 4, pixels + std::size_t(y) * stride, std::size_t(tw) * 4);
                width = tw;
                height = th;
                ok = true;
            }
            if (scaled)
                g_object_unref(scaled);
            g_object_unref(alpha);
        }
    }
    g_object_unref(loader);
    return ok;
}

void SiteIconDecoder::decode(std::string bytes, std::function<void(SiteIcon)> done)
{
    auto* job = new Job{std::move(bytes), std::move(done)};
    GTask* task = g_task_new(nullptr, nullptr,
                             +[](GObject*, GAsyncResult* result, gpointer) {
                                 auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
                                 SiteIcon image = job->ok ? SiteIconImage::fromPixels(job->width, job->height, std::move(job->rgba))
                                                          : nullptr;
                                 if (job->done)
                                     job->done(std::move(image));
                             },
                             nullptr);
    // The task owns the job from here and deletes it when the task itself is freed, after the
    // callback has moved the pixels out.
    g_task_set_task_data(task, job, +[](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, +[](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* job = static_cast<Job*>(data);
        job->ok = decodeNow(job->bytes, job->width, job->height, job->rgba);
        g_task_return_boolean(task, job->ok);
    });
    g_object_unref(task);
}

} // namespace orvane

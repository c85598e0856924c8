#pragma once
// The progress animation of the toolbar's throbber item: a repeating 0.2-second
// timer on the main loop that shows the next frame on every tick (frame 1 first,
// wrapping to 0). The item is reached through a callback given the frame index;
// with no frames nothing is shown. A stopped handler stays stopped; the owner
// makes a new one to start again.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvane {

class ThrobberHandler {
public:
    using ShowFrame = std::function<void(std::size_t frame)>;
    static constexpr unsigned kIntervalMilliseconds = 200;

    // Starts the animation at once.
    ThrobberHandler(std::size_t frameCount, ShowFrame showFrame);
    ~ThrobberHandler();
    ThrobberHandler(const ThrobberHandler&) = delete;
    ThrobberHandler& operator=(const ThrobberHandler&) = delete;

    // One tick of the timer.
    void pulseThrobber();
    void startThrobber() {}
    void stopThrobber();
    bool isRunning() const { return m_timer != 0; }
    std::uint32_t frame() const { return m_frame; }

private:
    std::size_t m_frameCount;
    ShowFrame m_show;
    unsigned m_timer = 0;
    std::uint32_t m_frame = 0;
};

} // namespace orvane

#pragma once
// The listeners of a browser view: held unretained, compared by identity, in the
// order of adding. Each event goes to a copy of the list taken when it is sent; a
// listener removed meanwhile (by another listener) gets no later event.

#include "web/core/QVBrowserListener.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orvane {

class QVListenerList {
public:
    void add(QVBrowserListener* l) { mList.push_back(l); }
    void remove(QVBrowserListener* l)
    {
        auto it = std::find(mList.begin(), mList.end(), l);
        if (it != mList.end())
            mList.erase(it);
    }
    size_t size() const { return mList.size(); }
    void clear() { mList.clear(); }

    template <typename Fn>
    void send(Fn&& fn) const
    {
        auto copy = mList;
        for (auto* l : copy)
            fn(*l);
    }

private:
    std::vector<QVBrowserListener*> mList;
};

} // namespace orvane

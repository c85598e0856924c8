// Runs at document start in every frame, in the page's own world: reports each
// window-open request of the page so the popup policy can decide on it.
(function () {
    'use strict';
    const post = self.orvanePopupPostMessage;
    try { delete self.orvanePopupPostMessage; } catch (e) {}
    if (typeof post !== 'function')
        return;
    const realOpen = window.open;
    window.open = function (url, name, features) {
        post({
            url: url === undefined || url === null ? undefined : String(url),
            features: features === undefined || features === null ? '' : String(features),
        });
        return realOpen.apply(this, arguments);
    };
})();

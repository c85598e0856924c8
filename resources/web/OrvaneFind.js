// Find support: runs in every frame in the program's script world.
(function () {
    'use strict';
    if (typeof orvanePostMessage !== 'function')
        return;
    const post = orvanePostMessage;
    const kClass = 'orvane-find-highlight';

    self.orvaneClearFindHighlights = function () {
        for (const mark of Array.from(document.querySelectorAll('mark.' + kClass))) {
            const parent = mark.parentNode;
            parent.replaceChild(document.createTextNode(mark.textContent), mark);
            parent.normalize();
        }
    };

    self.orvaneFindAll = function (query, caseSensitive) {
        self.orvaneClearFindHighlights();
        query = String(query);
        if (!query || !document.body)
            return 0;
        const needle = caseSensitive ? query : query.toLowerCase();
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
            acceptNode(n) {
                const p = n.parentNode;
                return p && (p.localName === 'script' || p.localName === 'style') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
            }
        });
        const nodes = [];
        while (walker.nextNode())
            nodes.push(walker.currentNode);
        let count = 0;
        for (const node of nodes) {
            const hay = caseSensitive ? node.data : node.data.toLowerCase();
            let at = hay.indexOf(needle);
            let current = node;
            let offset = 0;
            while (at >= 0) {
                const match = current.splitText(at - offset);
                const rest = match.splitText(needle.length);
                const mark = document.createElement('mark');
                mark.className = kClass;
                match.parentNode.replaceChild(mark, match);
                mark.appendChild(match);
                count++;
                offset = at + needle.length;
                current = rest;
                at = hay.indexOf(needle, offset);
            }
        }
        return count;
    };

    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', function () { post({ type: 'findFrameReady' }); }, { once: true });
    else
        post({ type: 'findFrameReady' });
})();

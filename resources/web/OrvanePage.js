// The program's page script: runs at document start in every frame, in the
// program's own script world, and reports what happens in the page.
(function () {
    'use strict';
    if (typeof orvanePostMessage !== 'function')
        return;
    const post = orvanePostMessage;

    function absolute(url) {
        try { return new URL(url, document.baseURI).href; } catch (e) { return undefined; }
    }
    function closestLink(node) {
        for (let n = node; n; n = n.parentNode) {
            if (n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href'))
                return n;
        }
        return null;
    }
    function closestImage(node) {
        for (let n = node; n; n = n.parentNode) {
            if (n.nodeType === 1 && n.localName === 'img')
                return n;
        }
        return null;
    }
    function editableKind(node) {
        if (!node || node.nodeType !== 1)
            return 0;
        if (node.localName === 'textarea')
            return 0x10;
        if (node.localName === 'input') {
            const t = (node.type || 'text').toLowerCase();
            return ['text', 'search', 'email', 'url', 'tel', 'password', 'number'].includes(t) ? 0x8 : 0;
        }
        return node.isContentEditable ? 0x10 : 0;
    }
    function selectionText() {
        const s = getSelection();
        return s ? String(s) : '';
    }
    function wordAt(x, y) {
        if (!document.caretRangeFromPoint)
            return undefined;
        const r = document.caretRangeFromPoint(x, y);
        if (!r || !r.startContainer || r.startContainer.nodeType !== 3)
            return undefined;
        const text = r.startContainer.data;
        let a = r.startOffset, b = r.startOffset;
        while (a > 0 && /[\p{L}\p{N}'-]/u.test(text[a - 1])) a--;
        while (b < text.length && /[\p{L}\p{N}'-]/u.test(text[b])) b++;
        return a < b ? text.slice(a, b) : undefined;
    }

    // The word of a text field under the point: its start and end in the value.
    // The field's text is measured with its own font (one line: input fields).
    let measure = null;
    function wordInField(el, x) {
        if (el.localName !== 'input' || typeof el.value !== 'string')
            return null;
        const v = el.value;
        const cs = getComputedStyle(el);
        measure = measure || document.createElement('canvas').getContext('2d');
        measure.font = cs.fontStyle + ' ' + cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
        const r = el.getBoundingClientRect();
        const at = x - (r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft) - el.scrollLeft);
        let i = 0;
        while (i < v.length && measure.measureText(v.slice(0, i + 1)).width < at)
            i++;
        let a = i, b = i;
        while (a > 0 && /[\p{L}\p{N}'-]/u.test(v[a - 1])) a--;
        while (b < v.length && /[\p{L}\p{N}'-]/u.test(v[b])) b++;
        return a < b ? { start: a, end: b, word: v.slice(a, b) } : null;
    }
    // The word under a context click in editable text, selected as a double click
    // would when nothing is selected there; the spelling replacement goes to it.
    let spellTarget = null;
    function selectWordUnderPointer(el, e) {
        spellTarget = null;
        if (el.localName === 'input' || el.localName === 'textarea') {
            const w = wordInField(el, e.clientX);
            if (!w)
                return undefined;
            if (el.selectionStart === el.selectionEnd)
                el.setSelectionRange(w.start, w.end);
            spellTarget = { field: el, start: w.start, end: w.end };
            return w.word;
        }
        const word = wordAt(e.clientX, e.clientY);
        const s = getSelection();
        if (word && s && s.isCollapsed && document.caretRangeFromPoint) {
            const r = document.caretRangeFromPoint(e.clientX, e.clientY);
            const text = r.startContainer.data;
            let a = r.startOffset, b = r.startOffset;
            while (a > 0 && /[\p{L}\p{N}'-]/u.test(text[a - 1])) a--;
            while (b < text.length && /[\p{L}\p{N}'-]/u.test(text[b])) b++;
            const range = document.createRange();
            range.setStart(r.startContainer, a);
            range.setEnd(r.startContainer, b);
            s.removeAllRanges();
            s.addRange(range);
        }
        return word;
    }

    // Only what the user did is reported: events a page script made and dispatched
    // (isTrusted false) would let the page act as the user.
    document.addEventListener('contextmenu', function (e) {
        if (!e.isTrusted)
            return;
        const link = closestLink(e.target);
        const image = closestImage(e.target);
        const edit = editableKind(e.target);
        const spellWord = edit ? selectWordUnderPointer(e.target, e) : undefined;
        // The menu's Copy and Cut follow the selection as it is now (the word
        // just selected included), before a selectionchange event, a later
        // task, could tell.
        reportSelectionState();
        let flags = 0;
        if (link) flags |= 0x1;
        if (image) flags |= 0x2;
        flags |= edit;
        if (!flags) flags = 0x4;
        if (selectionText()) flags |= 0x40;
        post({
            type: 'contextMenu',
            flags: flags,
            linkURL: link ? absolute(link.getAttribute('href')) : undefined,
            linkText: link ? link.textContent.trim() : undefined,
            imageURL: image ? (image.currentSrc || absolute(image.getAttribute('src'))) : undefined,
            documentURL: location.href,
            selectedText: selectionText() || undefined,
            spellWord: spellWord,
        });
    }, true);

    let lastHover = null;
    document.addEventListener('mouseover', function (e) {
        if (!e.isTrusted)
            return;
        const link = closestLink(e.target);
        const url = link ? absolute(link.getAttribute('href')) : null;
        if (url === lastHover)
            return;
        lastHover = url;
        post(url ? { type: 'hover', url: url } : { type: 'hover' });
    }, true);

    document.addEventListener('auxclick', function (e) {
        if (!e.isTrusted || e.button !== 1)
            return;
        const link = closestLink(e.target);
        if (!link)
            return;
        e.preventDefault();
        // The keys held with the click go with it: they may be up by the time
        // the program reads the message.
        post({ type: 'middleClick', url: absolute(link.getAttribute('href')),
               shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey, metaKey: e.metaKey });
    }, true);

    function isLoginField(node) {
        return node && node.localName === 'input' && node.form && node.form.querySelector('input[type=password]');
    }
    document.addEventListener('focusin', function (e) {
        post({ type: 'focus', editable: editableKind(e.target) !== 0 });
        if (isLoginField(e.target))
            post({ type: 'loginFieldActivated' });
    }, true);
    document.addEventListener('focusout', function () {
        post({ type: 'focus', editable: false });
    }, true);

    let selectionTimer = 0;
    document.addEventListener('selectionchange', function () {
        clearTimeout(selectionTimer);
        selectionTimer = setTimeout(function () { post({ type: 'selection', text: selectionText() }); }, 50);
    });

    // What the Edit menu can do with this frame's selection: copy it when it is
    // not empty (never out of a password field), cut it when it is also editable.
    // WebKit's copy and cut act in the frame that has the focus: each frame also
    // tells whether that is itself (not one of its child frames).
    function isFrameOwner(el) {
        return !!el && (el.localName === 'iframe' || el.localName === 'frame' ||
                        (el.localName === 'object' && !!el.contentWindow));
    }
    function selectionState() {
        const s = getSelection();
        const active = document.activeElement;
        const field = active && (active.localName === 'input' || active.localName === 'textarea') &&
                      editableKind(active) ? active : null;
        let selected = !!s && s.type === 'Range';
        let editable = false;
        if (field) {
            // A focused text field holds the frame's selection.
            if (field.type === 'password')
                selected = false;
            editable = !field.readOnly && !field.disabled;
        } else if (selected) {
            const common = s.getRangeAt(0).commonAncestorContainer;
            const el = common.nodeType === 1 ? common : common.parentElement;
            editable = !!el && el.isContentEditable;
        }
        return { focused: document.hasFocus() && !isFrameOwner(active), selected: selected, editable: selected && editable };
    }
    let lastSelectionState = '';
    function reportSelectionState(extra) {
        const state = selectionState();
        const key = JSON.stringify(state);
        if (!extra && key === lastSelectionState)
            return;
        lastSelectionState = key;
        post(Object.assign({ type: 'selectionState' }, state, extra));
    }
    // A new document starts with nothing selected; a frame's earlier document is gone.
    reportSelectionState({ newDocument: true });
    window.addEventListener('selectionchange', function () { reportSelectionState(); }, true);
    // Focus moving between frames and fields. A text field focused from the
    // keyboard or by a script selects its text only after its focus event, and
    // without a selectionchange: it is read again once the focusing task is over.
    function focusChanged() {
        reportSelectionState();
        setTimeout(function () { reportSelectionState(); }, 0);
    }
    window.addEventListener('focus', focusChanged, true);
    window.addEventListener('blur', focusChanged, true);

    function usernameFieldOf(form, password) {
        const inputs = Array.from(form.querySelectorAll('input'));
        let candidate = null;
        for (const input of inputs) {
            if (input === password)
                break;
            const t = (input.type || 'text').toLowerCase();
            if (t === 'text' || t === 'email' || t === 'tel')
                candidate = input;
        }
        return candidate;
    }
    document.addEventListener('submit', function (e) {
        if (!e.isTrusted)
            return;
        const form = e.target;
        const password = form.querySelector && form.querySelector('input[type=password]');
        if (!password)
            return;
        const user = usernameFieldOf(form, password);
        post({ type: 'loginSubmit', username: user ? user.value : '', password: password.value });
    }, true);

    function reportPage() {
        if (document.querySelector('form input[type=password]'))
            post({ type: 'loginForm' });
        if (window !== window.top)
            return;
        const icon = document.querySelector('link[rel~="icon" i][href]');
        const feeds = [];
        for (const l of document.querySelectorAll('link[rel~="alternate" i][href]')) {
            const t = (l.getAttribute('type') || '').toLowerCase();
            if (t === 'application/rss+xml' || t === 'application/atom+xml')
                feeds.push({ url: absolute(l.getAttribute('href')), title: l.getAttribute('title') || '' });
        }
        const plugins = [];
        for (const l of document.querySelectorAll('link[rel~="search" i][href]')) {
            plugins.push({ url: absolute(l.getAttribute('href')), type: l.getAttribute('type') || '', title: l.getAttribute('title') || '' });
        }
        post({
            type: 'pageInfo',
            lastModified: document.lastModified,
            icon: icon ? absolute(icon.getAttribute('href')) : undefined,
            feeds: feeds,
            searchPlugins: plugins,
        });
    }
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', reportPage, { once: true });
    else
        reportPage();

    self.orvaneFillLogin = function (username, password, anyForm) {
        let filled = 0;
        for (const form of document.forms) {
            const pw = form.querySelector('input[type=password]');
            if (!pw)
                continue;
            const user = usernameFieldOf(form, pw);
            if (user && !anyForm && user.value && user.value !== username)
                continue;
            if (user) {
                user.value = username;
                user.dispatchEvent(new Event('input', { bubbles: true }));
            }
            pw.value = password;
            pw.dispatchEvent(new Event('input', { bubbles: true }));
            filled++;
            if (!anyForm)
                break;
        }
        return filled;
    };

    // A fill asked for one origin: refused unless this frame still shows that origin
    // (self.origin in this script world cannot be changed by the page).
    self.orvaneFillLoginAtOrigin = function (origin, username, password, anyForm) {
        let wanted;
        try { wanted = new URL(String(origin)).origin; } catch (e) { return false; }
        if (self.origin !== wanted)
            return false;
        return self.orvaneFillLogin(String(username), String(password), !!anyForm);
    };

    // What Save Frame As writes of this frame: its text, and its document serialised.
    self.orvaneDocumentText = function () {
        return document.body ? document.body.innerText : document.documentElement.innerText;
    };
    self.orvaneSerializeDocument = function () {
        return new XMLSerializer().serializeToString(document);
    };

    self.orvaneReplaceSpellWord = function (text) {
        const t = spellTarget;
        if (t && t.field.isConnected) {
            t.field.focus();
            t.field.setSelectionRange(t.start, t.end);
            document.execCommand('insertText', false, String(text));
            return;
        }
        const s = getSelection();
        if (!s || !s.rangeCount)
            return;
        document.execCommand('insertText', false, String(text));
    };
})();

// Rewrites the documents of a saved page so that everything they load comes from
// the saved copy. Runs as the body of an asynchronous function in an isolated
// world of the viewer's empty page, with the arguments
//   documents  [{url, localURL, mime, text}] (or the same as JSON text)
//   mapping    {web address: local address}
//   prefix     the local addresses' common beginning
// and answers {documents: {local address: rewritten text}, missing: [references]}.
// Scripts are dropped; links keep their web address (the viewer opens them live);
// any other reference that was not saved is emptied and reported as missing.
const docs = typeof documents === "string" ? JSON.parse(documents) : documents;
const map = typeof mapping === "string" ? JSON.parse(mapping) : mapping;
const out = {};
const missing = new Set();

function absolute(ref, base) {
    try {
        return new URL(ref, base);
    } catch (e) {
        return null;
    }
}

// A reference to a resource: its local address (fragment kept) or "" when not saved.
function resource(ref, base) {
    const text = (ref || "").trim();
    if (!text || text.startsWith("#"))
        return text;
    const url = absolute(text, base);
    if (!url)
        return "";
    const fragment = url.hash;
    url.hash = "";
    const local = map[url.href];
    if (local)
        return local + fragment;
    if (url.href.startsWith(prefix))
        return url.href + fragment;
    missing.add(url.href + fragment);
    return "";
}

// A link keeps pointing at the web; a saved document's link goes to its local copy.
function link(ref, base) {
    const text = (ref || "").trim();
    if (!text || text.startsWith("#"))
        return text;
    const url = absolute(text, base);
    if (!url)
        return "";
    if (url.protocol !== "http:" && url.protocol !== "https:")
        return "";
    const fragment = url.hash;
    url.hash = "";
    const local = map[url.href];
    return local ? local + fragment : url.href + fragment;
}

function rewriteCSS(css, base) {
    css = css.replace(/@import\s+(["'])(.*?)\1/gi, (m, q, ref) => '@import "' + resource(ref, base) + '"');
    return css.replace(/url\(\s*(["']?)(.*?)\1\s*\)/gi, (m, q, ref) => {
        if (/^data:/i.test(ref.trim()))
            return "url()";
        return 'url("' + resource(ref, base).replace(/"/g, "%22") + '")';
    });
}

function rewriteSrcset(value, base) {
    return value.split(",").map((candidate) => {
        const parts = candidate.trim().split(/\s+/);
        if (!parts[0])
            return "";
        parts[0] = resource(parts[0], base);
        return parts[0] ? parts.join(" ") : "";
    }).filter((c) => c).join(", ");
}

function rewriteTree(doc, base) {
    // The documents are served as UTF-8: their own character-set declarations go too.
    for (const el of Array.from(doc.querySelectorAll("script, base, noscript, meta[http-equiv], meta[charset]")))
        if (el.localName !== "meta" || el.hasAttribute("charset") ||
            /refresh|content-security-policy|set-cookie|content-type/i.test(el.getAttribute("http-equiv") || ""))
            el.remove();
    for (const el of Array.from(doc.querySelectorAll("*"))) {
        for (const attr of Array.from(el.attributes)) {
            const name = attr.name.toLowerCase();
            if (name.startsWith("on")) {
                el.removeAttribute(attr.name);
                continue;
            }
            if (name === "style") {
                el.setAttribute(attr.name, rewriteCSS(attr.value, base));
            } else if (name === "srcset" || name === "imagesrcset") {
                el.setAttribute(attr.name, rewriteSrcset(attr.value, base));
            } else if (name === "href" || name === "xlink:href") {
                const tag = el.localName;
                if (tag === "a" || tag === "area")
                    el.setAttribute(attr.name, link(attr.value, base));
                else
                    el.setAttribute(attr.name, resource(attr.value, base));
            } else if (["src", "poster", "data", "background", "action", "formaction", "manifest", "cite", "longdesc"].includes(name)) {
                el.setAttribute(attr.name, name === "action" || name === "formaction" ? "" : resource(attr.value, base));
            }
        }
        if (el.localName === "style")
            el.textContent = rewriteCSS(el.textContent, base);
    }
}

for (const d of docs) {
    if (d.mime === "text/css") {
        out[d.localURL] = rewriteCSS(d.text, d.url);
        continue;
    }
    const type = d.mime === "text/html" ? "text/html" : (d.mime === "image/svg+xml" ? "image/svg+xml" : "application/xhtml+xml");
    const doc = new DOMParser().parseFromString(d.text, type);
    if (type !== "text/html" && doc.getElementsByTagName("parsererror").length) {
        out[d.localURL] = "";
        continue;
    }
    rewriteTree(doc, d.url);
    if (type === "text/html") {
        const doctype = doc.doctype ? "<!DOCTYPE " + doc.doctype.name + ">\n" : "";
        out[d.localURL] = doctype + doc.documentElement.outerHTML;
    } else {
        out[d.localURL] = new XMLSerializer().serializeToString(doc);
    }
}

return { documents: out, missing: Array.from(missing) };

// Run in every frame of the app's origin, before any of its scripts. Two things leave the page only
// through here:
// - messages: each body is read once, into the JSON text that is sent, and refused at once, with the
//   reason, when a message cannot carry it; the text goes after this run's key, without which the program
//   answers no message (a frame where this never ran, such as one whose scripts are off, has no key);
// - request bodies to "app" URLs of the page's own fetch and XMLHttpRequest: whatever the body, the bytes
//   handed to the engine are bytes made here, and only at that moment is the request's mark armed, for
//   that one request. The program reads no body whose mark was not armed.
// Requests to one app URL leave in the order the page made them, also while an earlier one waits for
// its body's bytes.
//
// Page script runs in this same realm and may replace any built-in before or after this runs: what is
// used later is taken now, called through Reflect.apply, and objects are told apart by brand (a
// built-in's own check of its receiver), never by `instanceof`, which fails for another frame's objects.
(function (handlerName, messageKey, native) {
    "use strict";
    const { apply, construct, getPrototypeOf, defineProperty, getOwnPropertyDescriptor } = Reflect;
    const getterOf = (object, name) => getOwnPropertyDescriptor(object, name)?.get;
    // Whether `method` takes `value` as its receiver: the brand test of the built-in that owns it.
    const branded = (method, value) => {
        if (value === null || (typeof value !== "object" && typeof value !== "function") || method === undefined) return false;
        try { apply(method, value, []); return true; } catch { return false; }
    };

    const ObjectKeys = Object.keys;
    const ObjectPrototype = Object.prototype;
    const isArray = Array.isArray;
    const isView = ArrayBuffer.isView;
    const tagOf = Object.prototype.toString;
    const stringify = JSON.stringify;
    const isFiniteNumber = Number.isFinite;
    const isWellFormed = String.prototype.isWellFormed;
    const loneSurrogate = /[\uD800-\uDFFF]/u; // with "u", a surrogate pair is one character and never matches
    const regExpExec = RegExp.prototype.exec;
    const stringSlice = String.prototype.slice;
    const stringIndexOf = String.prototype.indexOf;
    const stringToUpper = String.prototype.toUpperCase;
    const dateTime = Date.prototype.getTime;
    const dateIso = Date.prototype.toISOString;
    const arrayBufferLength = getterOf(ArrayBuffer.prototype, "byteLength");
    const sharedBufferLength = typeof SharedArrayBuffer === "function" ? getterOf(SharedArrayBuffer.prototype, "byteLength") : undefined;
    const TypedArray = getPrototypeOf(Uint8Array);
    const typedBuffer = getterOf(TypedArray.prototype, "buffer");
    const typedOffset = getterOf(TypedArray.prototype, "byteOffset");
    const typedLength = getterOf(TypedArray.prototype, "byteLength");
    const typedSet = TypedArray.prototype.set;
    const viewBuffer = getterOf(DataView.prototype, "buffer");
    const viewOffset = getterOf(DataView.prototype, "byteOffset");
    const viewLength = getterOf(DataView.prototype, "byteLength");
    const SetOf = Set;
    const setHas = Set.prototype.has;
    const setAdd = Set.prototype.add;
    const setDelete = Set.prototype.delete;
    const MapOf = Map;
    const mapGet = Map.prototype.get;
    const mapSet = Map.prototype.set;
    const mapDelete = Map.prototype.delete;
    const WeakMapOf = WeakMap;
    const weakGet = WeakMap.prototype.get;
    const weakSet = WeakMap.prototype.set;
    const PromiseOf = Promise;
    const promiseThen = Promise.prototype.then;
    const promiseReject = Promise.reject;
    const ErrorOf = Error;
    const DOMExceptionOf = DOMException;
    const URLOf = URL;
    const urlHref = getterOf(URL.prototype, "href");
    const baseUri = getterOf(Node.prototype, "baseURI");
    const pageDocument = globalThis.document;
    const encoder = new TextEncoder();
    const encode = TextEncoder.prototype.encode;
    const markOf = native.mark;
    const arm = native.arm;
    const abandon = native.abort;
    const addListener = EventTarget.prototype.addEventListener;
    const removeListener = EventTarget.prototype.removeEventListener;

    const isArrayBuffer = (value) => branded(arrayBufferLength, value);
    const bytesOfText = (text) => apply(typedBuffer, apply(encode, encoder, [text]), []);
    // A copy of the bytes that a buffer or a view of one holds now: the page may change its own later.
    const copyOf = (buffer, offset, length) => {
        const copy = construct(Uint8Array, [length]);
        apply(typedSet, copy, [construct(Uint8Array, [buffer, offset, length])]);
        return apply(typedBuffer, copy, []);
    };
    // The bytes of a body that is binary data already, copied; undefined for any other value.
    const binaryBytesOf = (value) => {
        if (isArrayBuffer(value) || branded(sharedBufferLength, value))
            return copyOf(value, 0, isArrayBuffer(value) ? apply(arrayBufferLength, value, []) : apply(sharedBufferLength, value, []));
        if (branded(typedLength, value)) return copyOf(apply(typedBuffer, value, []), apply(typedOffset, value, []), apply(typedLength, value, []));
        if (branded(viewLength, value)) return copyOf(apply(viewBuffer, value, []), apply(viewOffset, value, []), apply(viewLength, value, []));
        return undefined;
    };

    // ---- Messages ----------------------------------------------------------------------------------

    const mostValues = 100000;
    const mostText = 64 * 1024 * 1024;
    const deepest = 1000;
    const tooLarge = "The message body is too large: more than 100000 values, or more than 64 MiB of text.";
    const tooDeep = "The message body is nested too deeply: more than 1000 levels.";
    const notUnicode = "The message body holds a text that is not valid Unicode (a lone UTF-16 surrogate).";
    const binary = "The message body holds binary data (a typed array, a buffer or a data view), which messages do not take: send it as a text or an array.";
    const refusalMark = {};
    const refused = (text) => ({ refusalMark, text });

    // The body as the JSON text that is sent: each value read once, so what was checked is what leaves.
    // Only texts, numbers, Booleans, null, arrays, dictionaries and dates (as their ISO text) are carried;
    // a missing value (undefined) is left out of a dictionary and is null in an array, as in JSON.
    const jsonOf = (body) => {
        let values = 0;
        let text = 0;
        // Made at the first container: a body of one text needs none.
        let onPath = null;
        const textOf = (value) => {
            text += value.length;
            if (text > mostText) throw refused(tooLarge);
            const wellFormed = isWellFormed !== undefined ? apply(isWellFormed, value, [])
                                                          : apply(regExpExec, loneSurrogate, [value]) === null;
            if (!wellFormed) throw refused(notUnicode);
            return stringify(value);
        };
        const valueOf = (value, depth) => {
            if (++values > mostValues) throw refused(tooLarge);
            if (depth > deepest) throw refused(tooDeep);
            switch (typeof value) {
            case "string": return textOf(value);
            case "number": return isFiniteNumber(value) ? "" + value : "null";
            case "boolean": return value ? "true" : "false";
            case "undefined": return undefined;
            case "function": throw refused("The message body holds a function, which messages do not carry.");
            case "symbol": throw refused("The message body holds a symbol, which messages do not carry.");
            case "bigint": throw refused("The message body holds a BigInt, which messages do not carry: send it as a text.");
            }
            if (value === null) return "null";
            // A dictionary of this frame, the common case, is known by its prototype: the brand tests,
            // which throw for it, are left for everything else.
            const array = isArray(value);
            const prototype = array ? undefined : getPrototypeOf(value);
            const plain = prototype === ObjectPrototype || prototype === null;
            if (!array && !plain && (isView(value) || isArrayBuffer(value) || branded(sharedBufferLength, value))) throw refused(binary);
            if (onPath === null) onPath = construct(SetOf, []);
            if (apply(setHas, onPath, [value])) throw refused("The message body refers to itself.");
            apply(setAdd, onPath, [value]);
            let json;
            if (array) {
                const length = value.length;
                if (!(length <= mostValues)) throw refused(tooLarge);
                json = "[";
                for (let index = 0; index < length; ++index) {
                    const item = valueOf(value[index], depth + 1);
                    json += (index === 0 ? "" : ",") + (item === undefined ? "null" : item);
                }
                json += "]";
            } else if (!plain && branded(dateTime, value)) {
                json = isFiniteNumber(apply(dateTime, value, [])) ? textOf(apply(dateIso, value, [])) : "null";
            } else {
                const tag = apply(tagOf, value, []);
                if (tag !== "[object Object]")
                    throw refused(`The message body holds a value that messages do not carry (${apply(stringSlice, tag, [8, -1])}): send texts, numbers, Booleans, arrays and plain objects.`);
                const keys = ObjectKeys(value);
                if (keys.length > mostValues) throw refused(tooLarge);
                json = "{";
                let first = true;
                for (let index = 0; index < keys.length; ++index) {
                    const key = keys[index];
                    const item = valueOf(value[key], depth + 1);
                    if (item === undefined) continue;
                    json += (first ? "" : ",") + textOf(key) + ":" + item;
                    first = false;
                }
                json += "}";
            }
            apply(setDelete, onPath, [value]);
            return json;
        };
        return valueOf(body, 1);
    };

    const handler = globalThis.webkit?.messageHandlers?.[handlerName];
    if (handler) {
        const prototype = getPrototypeOf(handler);
        const post = prototype.postMessage;
        defineProperty(prototype, "postMessage", {
            value: function postMessage(body) {
                let json;
                try {
                    json = jsonOf(body);
                } catch (thrown) {
                    return apply(promiseReject, PromiseOf, [thrown?.refusalMark === refusalMark ? construct(ErrorOf, [thrown.text]) : thrown]);
                }
                // One text, the key first: the cheapest value to send, and the key is read first.
                return apply(post, this, [json === undefined ? messageKey : messageKey + json]);
            },
            writable: false, configurable: false, enumerable: true,
        });
    }

    // ---- Requests to the app -----------------------------------------------------------------------

    // The URL that requests are kept in order by: the absolute URL without its fragment, for an "app"
    // URL; null for any other.
    const targetOf = (text) => {
        let href;
        try {
            href = apply(urlHref, construct(URLOf, [text, apply(baseUri, pageDocument, [])]), []);
        } catch {
            return null;
        }
        if (apply(stringSlice, href, [0, 4]) !== "app:") return null;
        const hash = apply(stringIndexOf, href, ["#"]);
        return hash < 0 ? href : apply(stringSlice, href, [0, hash]);
    };
    // An absolute "app:" URL names the same target whatever the document's base: the page asks for the
    // same few again and again, and each is parsed once.
    const knownTargets = construct(MapOf, []);
    const mapSize = getterOf(Map.prototype, "size");
    const mapClear = Map.prototype.clear;
    const appTargetOf = (url) => {
        const text = "" + url;
        if (apply(stringSlice, text, [0, 4]) !== "app:") return targetOf(text);
        let target = apply(mapGet, knownTargets, [text]);
        if (target === undefined) {
            target = targetOf(text);
            if (apply(mapSize, knownTargets, []) >= 256) apply(mapClear, knownTargets, []);
            apply(mapSet, knownTargets, [text, target]);
        }
        return target;
    };
    const takesNoBody = (method) => {
        const upper = apply(stringToUpper, "" + method, []);
        return upper === "GET" || upper === "HEAD";
    };
    const marked = (target, mark) =>
        target + (apply(stringIndexOf, target, ["?"]) < 0 ? "?" : "&") + "tavelmoor-body=" + mark;

    // Requests to one target not yet handed to the engine, in the page's order: each waits for its own
    // body's bytes and for every request before it.
    const lines = construct(MapOf, []);
    const handOverInTurn = (target, line) => {
        while (line.head !== null && line.head.state !== "waiting") {
            const entry = line.head;
            line.head = entry.next;
            if (line.head === null) {
                line.tail = null;
                apply(mapDelete, lines, [target]);
            }
            try {
                entry.resolve(entry.handOver(entry.state === "ready", entry.value));
            } catch (thrown) {
                entry.reject(thrown);
            }
        }
    };
    // Hands the request over with `handOver(ready, value)` once its body is ready (`ready` a promise of
    // it, or null when it needs none) and everything before it on its target has gone; at once when
    // nothing is ahead and nothing is to be waited for. A promise of what `handOver` gives.
    const inTurn = (target, ready, handOver) => {
        let line = apply(mapGet, lines, [target]);
        if (line === undefined && ready === null) {
            return handOver(true, null);
        }
        if (line === undefined) {
            line = { head: null, tail: null };
            apply(mapSet, lines, [target, line]);
        }
        const entry = { state: ready === null ? "ready" : "waiting", value: null, handOver, resolve: null, reject: null, next: null };
        const result = construct(PromiseOf, [(resolve, reject) => { entry.resolve = resolve; entry.reject = reject; }]);
        if (line.tail === null) line.head = entry;
        else line.tail.next = entry;
        line.tail = entry;
        if (ready !== null) {
            apply(promiseThen, ready, [
                (value) => { entry.state = "ready"; entry.value = value; handOverInTurn(target, line); },
                (error) => { entry.state = "failed"; entry.value = error; handOverInTurn(target, line); },
            ]);
        }
        handOverInTurn(target, line);
        return result;
    };
    const somethingAhead = (target) => apply(mapGet, lines, [target]) !== undefined;

    // A form's entries in the multipart form the page would send, with a boundary of its own. The view
    // cannot read the files of a FormData into bytes itself ("Unable to read form data blob").
    const formDataHas = FormData.prototype.has;
    const formEntries = FormData.prototype.entries;
    const formNext = getPrototypeOf(apply(formEntries, new FormData(), [])).next;
    const blobSize = getterOf(Blob.prototype, "size");
    const blobType = getterOf(Blob.prototype, "type");
    const blobBytes = Blob.prototype.arrayBuffer;
    const fileName = getterOf(File.prototype, "name");
    const isForm = (value) => typeof value === "object" && value !== null && (() => {
        try { apply(formDataHas, value, [""]); return true; } catch { return false; }
    })();
    const isBlob = (value) => branded(blobSize, value);
    const randomValues = Crypto.prototype.getRandomValues;
    const pageCrypto = globalThis.crypto;
    const hex = (bytes) => {
        let text = "";
        for (let index = 0; index < bytes.length; ++index) text += (bytes[index] < 16 ? "0" : "") + bytes[index].toString(16);
        return text;
    };
    const lineBreaks = /\r\n|\r|\n/g;
    const stringReplace = String.prototype.replace;
    const replaced = (text, pattern, by) => apply(stringReplace, text, [pattern, by]);
    const quoted = (text) => replaced(replaced(replaced(replaced(text, lineBreaks, "\r\n"), /\r/g, "%0D"), /\n/g, "%0A"), /"/g, "%22");
    const joined = (parts) => {
        let length = 0;
        for (let index = 0; index < parts.length; ++index) length += apply(arrayBufferLength, parts[index], []);
        const whole = construct(Uint8Array, [length]);
        let offset = 0;
        for (let index = 0; index < parts.length; ++index) {
            apply(typedSet, whole, [construct(Uint8Array, [parts[index]]), offset]);
            offset += apply(arrayBufferLength, parts[index], []);
        }
        return apply(typedBuffer, whole, []);
    };
    const multipartOf = async (form) => {
        const boundary = "----TavelmoorFormBoundary" + hex(apply(randomValues, pageCrypto, [construct(Uint8Array, [12])]));
        const parts = [];
        const add = (part) => defineProperty(parts, parts.length, { value: part, writable: true, enumerable: true, configurable: true });
        const iterator = apply(formEntries, form, []);
        for (let step = apply(formNext, iterator, []); !step.done; step = apply(formNext, iterator, [])) {
            const name = step.value[0];
            const value = step.value[1];
            let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"`;
            if (typeof value === "string") {
                add(bytesOfText(head + "\r\n\r\n" + replaced(value, lineBreaks, "\r\n") + "\r\n"));
                continue;
            }
            const type = apply(blobType, value, []);
            head += `; filename="${quoted(apply(fileName, value, []))}"\r\nContent-Type: ${type || "application/octet-stream"}\r\n\r\n`;
            add(bytesOfText(head));
            add(await apply(blobBytes, value, []));
            add(bytesOfText("\r\n"));
        }
        add(bytesOfText(`--${boundary}--\r\n`));
        return { bytes: joined(parts), type: `multipart/form-data; boundary=${boundary}` };
    };

    // Arms `mark` for the bytes about to be handed over (null for no body, which the program refuses as
    // before) and gives what goes to the engine: none for an empty or missing body, the view having no
    // way to send an empty one; an empty body's mark says so instead.
    const armedFor = (mark, bytes) => {
        if (bytes !== null && !isArrayBuffer(bytes)) throw new TypeError("The request body could not be read.");
        const empty = bytes !== null && apply(arrayBufferLength, bytes, []) === 0;
        apply(arm, undefined, [mark, empty]);
        return bytes === null || empty ? null : bytes;
    };

    // Once the engine has an upload, its abort ends the request in the page, but the program may be
    // writing the body: told the mark, it writes none of it. Until `answer` settles, when the write is done.
    const abandonOnAbort = (signal, mark, answer) => {
        if (!signal) return;
        const aborted = () => apply(abandon, undefined, [mark]);
        apply(addListener, signal, ["abort", aborted, { __proto__: null, once: true }]);
        const done = () => apply(removeListener, signal, ["abort", aborted]);
        apply(promiseThen, answer, [done, done]);
    };

    const fetchAlone = globalThis.fetch;
    if (typeof fetchAlone === "function") {
        const RequestOf = Request;
        const HeadersOf = Headers;
        const headersSet = Headers.prototype.set;
        const requestGetter = (name) => getterOf(RequestOf.prototype, name);
        const requestUrl = requestGetter("url");
        const requestMethod = requestGetter("method");
        const requestBody = requestGetter("body");
        const requestBytes = RequestOf.prototype.arrayBuffer;
        const carried = ["headers", "mode", "credentials", "cache", "redirect", "referrer", "referrerPolicy", "integrity", "keepalive", "signal"];
        const carriedGetters = carried.map(requestGetter);
        const isRequest = (value) => branded(requestUrl, value);
        // The request as the page asked for it, with our bytes for its body.
        const initOf = (request, body) => {
            const init = { __proto__: null, method: apply(requestMethod, request, []) };
            for (let index = 0; index < carried.length; ++index) init[carried[index]] = apply(carriedGetters[index], request, []);
            init.headers = construct(HeadersOf, [init.headers]);
            if (body?.type) apply(headersSet, init.headers, ["Content-Type", body.type]);
            return init;
        };
        defineProperty(globalThis, "fetch", {
            value: function fetch(input, init) {
                const asRequest = isRequest(input);
                const target = appTargetOf(asRequest ? apply(requestUrl, input, []) : input);
                if (target === null) return apply(fetchAlone, this, arguments);
                const method = init?.method !== undefined ? init.method : asRequest ? apply(requestMethod, input, []) : "GET";
                if (takesNoBody(method)) return inTurn(target, null, () => apply(fetchAlone, globalThis, [input, init]));
                try {
                    // Made without using up the page's own Request: its body is read here into bytes.
                    const form = isForm(init?.body) ? init.body : null;
                    const request = construct(RequestOf, [input, form ? { ...init, body: null } : init]);
                    const ready = form ? multipartOf(form)
                        : apply(requestBody, request, []) === null ? null
                        : apply(promiseThen, apply(requestBytes, request, []), [(bytes) => ({ bytes, type: null })]);
                    const mark = markOf();
                    return inTurn(target, ready, (isReady, body) => {
                        if (!isReady) throw body;
                        const sent = initOf(request, body);
                        sent.body = armedFor(mark, body === null ? null : body.bytes);
                        const answer = apply(fetchAlone, globalThis, [marked(target, mark), sent]);
                        abandonOnAbort(sent.signal, mark, answer);
                        return answer;
                    });
                } catch (thrown) {
                    // As the engine's own fetch does: a request that cannot be made is a rejected promise.
                    return apply(promiseReject, PromiseOf, [thrown]);
                }
            },
            writable: true, configurable: true, enumerable: true,
        });
    }

    const Xhr = globalThis.XMLHttpRequest;
    if (typeof Xhr === "function") {
        const open = Xhr.prototype.open;
        const send = Xhr.prototype.send;
        const abort = Xhr.prototype.abort;
        const setHeader = Xhr.prototype.setRequestHeader;
        const paramsText = URLSearchParams.prototype.toString;
        const opened = construct(WeakMapOf, []);
        const lowerCase = String.prototype.toLowerCase;
        defineProperty(Xhr.prototype, "open", {
            value: function open_(method, url, ...rest) {
                const target = appTargetOf(url);
                const takesBody = target !== null && !takesNoBody(method);
                const state = {
                    target, takesBody, mark: takesBody ? markOf() : null, waits: rest.length === 0 || !!rest[0],
                    contentType: false, sent: false, given: false,
                };
                apply(weakSet, opened, [this, state]);
                return apply(open, this, [method, takesBody ? marked(target, state.mark) : url, ...rest]);
            },
            writable: true, configurable: true, enumerable: true,
        });
        defineProperty(Xhr.prototype, "setRequestHeader", {
            value: function setRequestHeader(name, value) {
                const state = apply(weakGet, opened, [this]);
                if (state && apply(lowerCase, "" + name, []) === "content-type") state.contentType = true;
                return apply(setHeader, this, [name, value]);
            },
            writable: true, configurable: true, enumerable: true,
        });
        defineProperty(Xhr.prototype, "abort", {
            value: function abort_() {
                const state = apply(weakGet, opened, [this]);
                if (state && state.sent && !state.given) {
                    // Still held here (its body being read, or its turn not come): the engine has not
                    // sent it, and would fire no abort for it. Sent now without a body or an armed mark,
                    // it is aborted as the page expects, with its events; nothing of it is read.
                    state.given = true;
                    apply(send, this, []);
                } else if (state) {
                    // Handed to the engine: the program may be writing its body.
                    if (state.given && state.mark !== null) apply(abandon, undefined, [state.mark]);
                    state.given = true;
                }
                return apply(abort, this, []);
            },
            writable: true, configurable: true, enumerable: true,
        });
        // The body as bytes with its content type, now where that can be had at once, else later.
        const bodyOf = (body) => {
            if (body === undefined || body === null) return { now: null };
            const bytes = binaryBytesOf(body);
            if (bytes !== undefined) return { now: { bytes, type: null } };
            if (isBlob(body)) return { later: apply(promiseThen, apply(blobBytes, body, []), [(bytes) => ({ bytes, type: apply(blobType, body, []) })]) };
            if (isForm(body)) return { later: multipartOf(body) };
            try {
                return { now: { bytes: bytesOfText(apply(paramsText, body, [])), type: "application/x-www-form-urlencoded;charset=UTF-8" } };
            } catch {}
            return { now: { bytes: bytesOfText("" + body), type: "text/plain;charset=UTF-8" } };
        };
        defineProperty(Xhr.prototype, "send", {
            value: function send_(body) {
                const state = apply(weakGet, opened, [this]);
                if (!state || state.target === null) return apply(send, this, arguments);
                const request = this;
                if (state.sent) throw construct(DOMExceptionOf, ["The request has been sent already.", "InvalidStateError"]);
                if (!state.takesBody) {
                    if (!state.waits && somethingAhead(state.target))
                        throw construct(DOMExceptionOf, ["A synchronous request cannot wait for the app's earlier requests to the same address.", "InvalidAccessError"]);
                    state.sent = true;
                    const handed = inTurn(state.target, null, () => {
                        if (state.given || apply(weakGet, opened, [request]) !== state) return undefined;
                        state.given = true;
                        return apply(send, request, []);
                    });
                    if (handed !== undefined) apply(promiseThen, handed, [undefined, () => {}]);
                    return undefined;
                }
                const prepared = bodyOf(body);
                if (!state.waits && (prepared.later !== undefined || somethingAhead(state.target))) {
                    // A file's bytes can only be had later, and a request that waits for nothing cannot wait.
                    throw construct(DOMExceptionOf, ["A synchronous request cannot send a file to the app, nor wait for the app's earlier requests to the same address.", "InvalidAccessError"]);
                }
                state.sent = true;
                const ready = prepared.later !== undefined ? prepared.later : null;
                const handOver = (isReady, later) => {
                    // Aborted or opened again while it waited: that request is not sent.
                    if (state.given || apply(weakGet, opened, [request]) !== state) return;
                    state.given = true;
                    // A body that could not be read is sent as none, without its mark armed: the program
                    // refuses it, and the page hears of the failure as an answer.
                    if (!isReady) return apply(send, request, []);
                    const made = ready === null ? prepared.now : later;
                    if (made?.type && !state.contentType) apply(setHeader, request, ["Content-Type", made.type]);
                    return apply(send, request, [armedFor(state.mark, made === null ? null : made.bytes)]);
                };
                const handed = inTurn(state.target, ready, handOver);
                if (handed !== undefined) apply(promiseThen, handed, [undefined, () => {}]);
                return undefined;
            },
            writable: true, configurable: true, enumerable: true,
        });
    }
})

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
    const stringLastIndexOf = String.prototype.lastIndexOf;
    const stringReplace = String.prototype.replace;
    const replaced = (text, pattern, by) => apply(stringReplace, text, [pattern, by]);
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
    const typedKind = getterOf(TypedArray.prototype, Symbol.toStringTag); // the kind of a typed array, undefined for anything else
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
    const TypeErrorOf = TypeError;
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

    // Percent-decoded as the program decodes a URL's host and path, each escape one byte (kept as one
    // character of that code); null where an escape does not decode, a URL that the program refuses.
    // (Walked by hand: a regular expression or a split would call what the page may have replaced.)
    const charCodeAt = String.prototype.charCodeAt;
    const fromCharCode = String.fromCharCode;
    const hexDigit = (code) => code >= 48 && code <= 57 ? code - 48 : code >= 65 && code <= 70 ? code - 55 : code >= 97 && code <= 102 ? code - 87 : -1;
    const decoded = (text) => {
        if (apply(stringIndexOf, text, ["%"]) < 0) return text;
        let bytes = "";
        for (let index = 0; index < text.length; ++index) {
            if (text[index] !== "%") {
                bytes += text[index];
                continue;
            }
            const high = index + 2 < text.length ? hexDigit(apply(charCodeAt, text, [index + 1])) : -1;
            const low = high < 0 ? -1 : hexDigit(apply(charCodeAt, text, [index + 2]));
            if (low < 0) return null;
            bytes += fromCharCode(high * 16 + low);
            index += 2;
        }
        return bytes;
    };
    // The file that the program touches for a data host's path: its steps, "" and "." left out and ".."
    // taking the step before it away, as the program walks them; null for a path that it refuses.
    const fileOf = (host, path) => {
        if (path === null || apply(stringIndexOf, path, ["\0"]) >= 0) return null;
        let file = "";
        for (let start = 0; ;) {
            const slash = apply(stringIndexOf, path, ["/", start]);
            const step = apply(stringSlice, path, [start, slash < 0 ? path.length : slash]);
            if (step === "..") {
                if (file === "") return null;
                file = apply(stringSlice, file, [0, apply(stringLastIndexOf, file, ["/"])]);
            } else if (step !== "" && step !== ".") {
                file += "/" + step;
            }
            if (slash < 0) return "file:" + host + file;
            start = slash + 1;
        }
    };
    const urlHostname = getterOf(URL.prototype, "hostname");
    const urlPathname = getterOf(URL.prototype, "pathname");
    // Where an "app" URL leads: `href`, the absolute URL without its fragment, which is requested; and
    // `key`, what requests are kept in order by: for the hosts that store files, the file that the
    // program will touch (however the URL spells it: escapes, doubled slashes, a query), else `href`.
    // Null for any other URL.
    const targetOf = (text) => {
        let url;
        let href;
        try {
            url = construct(URLOf, [text, apply(baseUri, pageDocument, [])]);
            href = apply(urlHref, url, []);
        } catch {
            return null;
        }
        if (apply(stringSlice, href, [0, 4]) !== "app:") return null;
        const hash = apply(stringIndexOf, href, ["#"]);
        if (hash >= 0) href = apply(stringSlice, href, [0, hash]);
        // The program reads the host decoded and letter case counting, without a port or a user.
        const host = decoded(apply(urlHostname, url, []));
        const file = host === "website-data" || host === "temp-file" ? fileOf(host, decoded(apply(urlPathname, url, []))) : null;
        return { href, key: file === null ? href : file };
    };
    // An absolute "app:" URL leads to the same target whatever the document's base: the page asks for
    // the same few again and again, and each is parsed once.
    const knownTargets = construct(MapOf, []);
    const mapSize = getterOf(Map.prototype, "size");
    const mapClear = Map.prototype.clear;
    const appTargetOf = (text) => {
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
        const upper = apply(stringToUpper, method, []);
        return upper === "GET" || upper === "HEAD";
    };
    const marked = (href, mark) =>
        href + (apply(stringIndexOf, href, ["?"]) < 0 ? "?" : "&") + "tavelmoor-body=" + mark;

    // Requests to one key not yet handed to the engine, in the page's order: each waits for its own
    // body's bytes and for every request before it. A request dropped while it waits (its page aborted
    // it) goes nowhere and holds up no one.
    const lines = construct(MapOf, []);
    const handOverInTurn = (key, line) => {
        while (line.head !== null && line.head.state !== "waiting") {
            const entry = line.head;
            line.head = entry.next;
            if (line.head === null) {
                line.tail = null;
                apply(mapDelete, lines, [key]);
            }
            if (entry.state === "dropped") continue;
            entry.handed = true;
            try {
                entry.resolve(entry.handOver(entry.state === "ready", entry.value));
            } catch (thrown) {
                entry.reject(thrown);
            }
        }
    };
    // Hands the request over with `handOver(ready, value)` once its body is ready (`ready` a promise of
    // it, or null when it needs none) and everything before it on its key has gone; at once when nothing
    // is ahead and nothing is to be waited for. A promise of what `handOver` gives. `queued(entry)` is
    // told of a request that waits, which `drop` can take out of its line.
    const inTurn = (key, ready, handOver, queued) => {
        let line = apply(mapGet, lines, [key]);
        if (line === undefined && ready === null) {
            return handOver(true, null);
        }
        if (line === undefined) {
            line = { head: null, tail: null };
            apply(mapSet, lines, [key, line]);
        }
        const entry = { key, line, state: ready === null ? "ready" : "waiting", handed: false, value: null, handOver,
                        resolve: null, reject: null, next: null };
        const result = construct(PromiseOf, [(resolve, reject) => { entry.resolve = resolve; entry.reject = reject; }]);
        if (line.tail === null) line.head = entry;
        else line.tail.next = entry;
        line.tail = entry;
        if (queued !== undefined) queued(entry);
        if (ready !== null) {
            apply(promiseThen, ready, [
                (value) => { if (entry.state !== "waiting") return; entry.state = "ready"; entry.value = value; handOverInTurn(key, line); },
                (error) => { if (entry.state !== "waiting") return; entry.state = "failed"; entry.value = error; handOverInTurn(key, line); },
            ]);
        }
        handOverInTurn(key, line);
        return result;
    };
    // Takes a request that still waits out of its line, its promise rejected with `reason`, and lets
    // those behind it go on; false when it has been handed over already.
    const drop = (entry, reason) => {
        if (entry.handed || entry.state === "dropped") return false;
        entry.state = "dropped";
        entry.value = null;
        entry.reject(reason);
        handOverInTurn(entry.key, entry.line);
        return true;
    };
    const somethingAhead = (key) => apply(mapGet, lines, [key]) !== undefined;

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
    const addTo = (list, item) => defineProperty(list, list.length, { value: item, writable: true, enumerable: true, configurable: true });
    // The form's entries as they are now: the engine, too, sends a form as it was when it was given.
    const entriesOf = (form) => {
        const entries = [];
        const iterator = apply(formEntries, form, []);
        for (let step = apply(formNext, iterator, []); !step.done; step = apply(formNext, iterator, [])) addTo(entries, step.value);
        return entries;
    };
    const multipartOf = async (entries) => {
        const boundary = "----TavelmoorFormBoundary" + hex(apply(randomValues, pageCrypto, [construct(Uint8Array, [12])]));
        const parts = [];
        const add = (part) => addTo(parts, part);
        for (let index = 0; index < entries.length; ++index) {
            const name = entries[index][0];
            const value = entries[index][1];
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
        if (bytes !== null && !isArrayBuffer(bytes)) throw construct(TypeErrorOf, ["The request body could not be read."]);
        const empty = bytes !== null && apply(arrayBufferLength, bytes, []) === 0;
        apply(arm, undefined, [mark, empty]);
        return bytes === null || empty ? null : bytes;
    };

    const signalAborted = getterOf(AbortSignal.prototype, "aborted");
    const signalReason = getterOf(AbortSignal.prototype, "reason");
    const listen = EventTarget.prototype.addEventListener;
    const once = { __proto__: null, once: true };

    const fetchAlone = globalThis.fetch;
    if (typeof fetchAlone === "function") {
        const RequestOf = Request;
        const ProxyOf = Proxy;
        const headersSet = Headers.prototype.set;
        const HeadersOf = Headers;
        const requestGetter = (name) => getterOf(RequestOf.prototype, name);
        const requestUrl = requestGetter("url");
        const requestMethod = requestGetter("method");
        const requestBody = requestGetter("body");
        const requestSignal = requestGetter("signal");
        const requestBytes = RequestOf.prototype.arrayBuffer;
        const requestClone = RequestOf.prototype.clone;
        const carried = ["headers", "mode", "credentials", "cache", "redirect", "referrer", "referrerPolicy", "integrity", "keepalive", "signal"];
        const carriedGetters = carried.map(requestGetter);
        const isRequest = (value) => branded(requestUrl, value);
        const streamLocked = getterOf(ReadableStream.prototype, "locked");
        const isStream = (value) => branded(streamLocked, value);
        const getReader = ReadableStream.prototype.getReader;
        const readerRead = ReadableStreamDefaultReader.prototype.read;
        const readerCancel = ReadableStreamDefaultReader.prototype.cancel;

        // The members of a request's options that the engine reads, in the order it reads them. Each is
        // read once, from the object or its prototypes as the engine reads them, into a copy that the
        // guard and the engine then both read.
        const initMembers = ["body", "cache", "credentials", "headers", "integrity", "keepalive", "method", "mode",
                             "priority", "redirect", "referrer", "referrerPolicy", "signal", "window"];
        const initCopy = (init) => {
            // No options, or a value that the engine refuses as options, as it refuses it.
            if (init === undefined || init === null || (typeof init !== "object" && typeof init !== "function")) return init;
            const copy = { __proto__: null };
            for (let index = 0; index < initMembers.length; ++index) {
                const value = init[initMembers[index]];
                if (value !== undefined) copy[initMembers[index]] = value;
            }
            return copy;
        };
        // The entries of the form each Request was made with: the view cannot read a form that holds a
        // file back out of the request, yet the engine sends it.
        const formBodies = construct(WeakMapOf, []);
        const formOfRequest = (request) => apply(weakGet, formBodies, [request]);
        // The form that a request made of `input` and options `copy` sends, as entries; undefined when
        // its body is not a form.
        const formOf = (input, copy) => {
            const body = copy === undefined || copy === null ? undefined : copy.body;
            if (body !== undefined && body !== null) return isForm(body) ? entriesOf(body) : undefined;
            return isRequest(input) ? formOfRequest(input) : undefined;
        };
        defineProperty(globalThis, "Request", {
            value: construct(ProxyOf, [RequestOf, {
                __proto__: null,
                construct(target, args, newTarget) {
                    const copy = initCopy(args[1]);
                    const made = construct(target, args.length > 1 ? [args[0], copy] : args, newTarget);
                    const form = formOf(args[0], copy);
                    if (form !== undefined) apply(weakSet, formBodies, [made, form]);
                    return made;
                },
            }]),
            writable: true, configurable: true, enumerable: false,
        });
        defineProperty(RequestOf.prototype, "clone", {
            value: function clone() {
                const made = apply(requestClone, this, []);
                const form = formOfRequest(this);
                if (form !== undefined) apply(weakSet, formBodies, [made, form]);
                return made;
            },
            writable: true, configurable: true, enumerable: true,
        });

        // The request as the page asked for it, with our bytes for its body.
        const initOf = (request, body) => {
            const init = { __proto__: null, method: apply(requestMethod, request, []) };
            for (let index = 0; index < carried.length; ++index) init[carried[index]] = apply(carriedGetters[index], request, []);
            init.headers = construct(HeadersOf, [init.headers]);
            if (body?.type) apply(headersSet, init.headers, ["Content-Type", body.type]);
            return init;
        };
        // A stream body's bytes, read here so that an abort can stop the reading.
        const streamBytes = async (reader) => {
            const chunks = [];
            for (;;) {
                const step = await apply(readerRead, reader, []);
                if (step.done) return { bytes: joined(chunks), type: null };
                if (apply(typedKind, step.value, []) !== "Uint8Array")
                    throw construct(TypeErrorOf, ["The request body stream gave something other than a Uint8Array."]);
                addTo(chunks, binaryBytesOf(step.value));
            }
        };
        // Puts the request in its line and watches its signal: aborted while it waits there, it leaves
        // the line at once and its promise is rejected with the signal's reason, as the engine's own
        // fetch is. `aborted(reason, held)` is told of the abort, `held` saying whether the guard still
        // held the request or had handed it to the engine.
        const watched = (key, ready, signal, handOver, aborted) => {
            let entry = null;
            const result = inTurn(key, ready, handOver, (queued) => { entry = queued; });
            if (entry !== null) {
                apply(listen, signal, ["abort", () => {
                    const reason = apply(signalReason, signal, []);
                    const held = drop(entry, reason);
                    if (aborted !== undefined) aborted(reason, held);
                }, once]);
            }
            return result;
        };
        defineProperty(globalThis, "fetch", {
            value: function fetch(input, init) {
                try {
                    if (arguments.length === 0) return apply(fetchAlone, this, []);
                    const asRequest = isRequest(input);
                    // Each argument is converted and read once, as the engine does, here for both.
                    const text = asRequest ? apply(requestUrl, input, []) : `${input}`;
                    const target = appTargetOf(text);
                    if (target === null) return apply(fetchAlone, this, [asRequest ? input : text, init]);
                    if (init === undefined && !asRequest) return inTurn(target.key, null, () => apply(fetchAlone, globalThis, [text]));
                    const copy = initCopy(init);
                    // A read with options and nothing ahead goes at once, on the options as read here.
                    if (!asRequest && typeof copy === "object" && copy !== null && (copy.body === undefined || copy.body === null)
                        && (copy.method === undefined || (typeof copy.method === "string" && takesNoBody(copy.method)))
                        && !somethingAhead(target.key))
                        return apply(fetchAlone, globalThis, [text, copy]);
                    const form = formOf(input, copy);
                    // Made as the engine makes it, which refuses what the engine refuses; the page's own
                    // Request is used up by it as the engine's fetch uses it up.
                    const request = construct(RequestOf, [asRequest ? input : text, copy]);
                    const signal = apply(requestSignal, request, []);
                    if (apply(signalAborted, signal, [])) return apply(promiseReject, PromiseOf, [apply(signalReason, signal, [])]);
                    if (takesNoBody(apply(requestMethod, request, [])))
                        return watched(target.key, null, signal, () => apply(fetchAlone, globalThis, [request]));
                    const body = apply(requestBody, request, []);
                    const reader = form === undefined && body !== null && isStream(copy?.body) ? apply(getReader, body, []) : null;
                    const ready = form !== undefined ? multipartOf(form)
                        : body === null ? null
                        : reader !== null ? streamBytes(reader)
                        : apply(promiseThen, apply(requestBytes, request, []), [(bytes) => ({ bytes, type: null })]);
                    const mark = markOf();
                    return watched(target.key, ready, signal, (isReady, made) => {
                        if (!isReady) throw made;
                        const sent = initOf(request, made);
                        sent.body = armedFor(mark, made === null ? null : made.bytes);
                        return apply(fetchAlone, globalThis, [marked(target.href, mark), sent]);
                    }, (reason, held) => {
                        if (held) {
                            // The stream's source is told to stop, and its reading ends.
                            if (reader !== null) apply(promiseThen, apply(readerCancel, reader, [reason]), [undefined, () => {}]);
                            return;
                        }
                        // Handed over: the engine's fetch follows the same signal and ends the request in the
                        // page, but the program may be writing the body: told the mark, it writes none of it.
                        apply(abandon, undefined, [mark]);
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
        const nodeType = getterOf(Node.prototype, "nodeType");
        const childNodes = getterOf(Node.prototype, "childNodes");
        const nodeListLength = getterOf(NodeList.prototype, "length");
        const nodeListItem = NodeList.prototype.item;
        const outerHtml = getterOf(Element.prototype, "outerHTML");
        const doctypeName = getterOf(DocumentType.prototype, "name");
        const documentType = getterOf(Document.prototype, "contentType");
        const serializer = new XMLSerializer();
        const serializeToString = XMLSerializer.prototype.serializeToString;
        const isDocument = (value) => branded(documentType, value);
        // A document's markup as the engine sends it: an HTML document serialized as HTML, any other
        // as XML.
        const documentBody = (document) => {
            if (apply(documentType, document, []) !== "text/html")
                return { bytes: bytesOfText(apply(serializeToString, serializer, [document])), type: "application/xml;charset=UTF-8" };
            let markup = "";
            const children = apply(childNodes, document, []);
            const count = apply(nodeListLength, children, []);
            for (let index = 0; index < count; ++index) {
                const child = apply(nodeListItem, children, [index]);
                const type = apply(nodeType, child, []);
                markup += type === 1 ? apply(outerHtml, child, [])
                    : type === 10 ? `<!DOCTYPE ${apply(doctypeName, child, [])}>`
                    : apply(serializeToString, serializer, [child]);
            }
            return { bytes: bytesOfText(markup), type: "text/html;charset=UTF-8" };
        };
        defineProperty(Xhr.prototype, "open", {
            value: function open_(method, url, ...rest) {
                if (arguments.length < 2) return apply(open, this, arguments);
                // Converted once, as the engine converts them: what the guard reads is what is sent.
                const methodText = `${method}`;
                const urlText = `${url}`;
                const target = appTargetOf(urlText);
                const takesBody = target !== null && !takesNoBody(methodText);
                const state = {
                    target, takesBody, mark: takesBody ? markOf() : null, waits: rest.length === 0 || !!rest[0],
                    contentType: false, sent: false, given: false, entry: null,
                };
                apply(weakSet, opened, [this, state]);
                return apply(open, this, [methodText, takesBody ? marked(target.href, state.mark) : urlText, ...rest]);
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
                    // Still held here (its body being read, or its turn not come): it leaves its line, and
                    // the engine, which has not sent it, is given it now without its body's bytes or an
                    // armed mark (an upload with an empty text), so that aborting it ends it with the
                    // events that the engine's own abort fires; nothing of it is read.
                    state.given = true;
                    if (state.entry !== null) drop(state.entry, undefined);
                    apply(send, this, state.takesBody ? [""] : []);
                } else if (state && state.given && state.mark !== null) {
                    // Handed over: the engine aborts it in the page, but the program may be writing its
                    // body: told the mark, it writes none of it.
                    apply(abandon, undefined, [state.mark]);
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
            if (isForm(body)) return { later: multipartOf(entriesOf(body)) };
            if (isDocument(body)) return { now: documentBody(body) };
            try {
                return { now: { bytes: bytesOfText(apply(paramsText, body, [])), type: "application/x-www-form-urlencoded;charset=UTF-8" } };
            } catch {}
            return { now: { bytes: bytesOfText(`${body}`), type: "text/plain;charset=UTF-8" } };
        };
        defineProperty(Xhr.prototype, "send", {
            value: function send_(body) {
                const state = apply(weakGet, opened, [this]);
                if (!state || state.target === null) return apply(send, this, arguments);
                const request = this;
                if (state.sent) throw construct(DOMExceptionOf, ["The request has been sent already.", "InvalidStateError"]);
                const queued = (entry) => { state.entry = entry; };
                if (!state.takesBody) {
                    if (!state.waits && somethingAhead(state.target.key))
                        throw construct(DOMExceptionOf, ["A synchronous request cannot wait for the app's earlier requests to the same address.", "InvalidAccessError"]);
                    state.sent = true;
                    const handed = inTurn(state.target.key, null, () => {
                        if (state.given || apply(weakGet, opened, [request]) !== state) return undefined;
                        state.given = true;
                        return apply(send, request, []);
                    }, queued);
                    if (handed !== undefined) apply(promiseThen, handed, [undefined, () => {}]);
                    return undefined;
                }
                const prepared = bodyOf(body);
                if (!state.waits && (prepared.later !== undefined || somethingAhead(state.target.key))) {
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
                const handed = inTurn(state.target.key, ready, handOver, queued);
                if (handed !== undefined) apply(promiseThen, handed, [undefined, () => {}]);
                return undefined;
            },
            writable: true, configurable: true, enumerable: true,
        });
    }
})

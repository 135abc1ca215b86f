// Run in every frame that is not of the app's origin, before any of its scripts: the page's handlers are
// taken away. `webkit` itself cannot be removed from a window, so what leads from it to a handler goes:
// the handlers' `postMessage`, and `messageHandlers` on the namespace and its prototypes, none of which
// can be put back from inside the frame. (A frame whose scripts are off is never seen here; the program
// answers no message that the app's own guard did not send, so its handlers reach nothing either.)
(function (handlerName) {
    "use strict";
    const namespace = globalThis.webkit;
    if (!namespace) return;
    const gone = { value: undefined, writable: false, configurable: false, enumerable: false };
    const handler = namespace.messageHandlers?.[handlerName];
    if (handler) Object.defineProperty(Object.getPrototypeOf(handler), "postMessage", gone);
    for (let target = Object.getPrototypeOf(namespace); target && target !== Object.prototype; target = Object.getPrototypeOf(target))
        if (Object.getOwnPropertyDescriptor(target, "messageHandlers")) Object.defineProperty(target, "messageHandlers", gone);
    Object.defineProperty(namespace, "messageHandlers", gone);
})

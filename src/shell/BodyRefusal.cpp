/*
 * Refuses a script message body before it is turned into JSON, by running a script check in the
 * JavaScript context that holds the body. The check is defined once per context on that context's
 * global object under a fixed name, then reused. bodyRefusal fetches or defines it, calls it with
 * the body, and takes a string result as the refusal text. Any failure to define or run the check
 * gives no refusal, so the body goes on to the conversion. bodyCheckScript hands out the same
 * expression for running in the page.
 */
#include "shell/BodyRefusal.h"

#include "platform/GRef.h"

namespace tavelmoor {

namespace {

// The check is script: an expression whose value is a function that walks a body once, cheaply, and
// gives the text of the first reason to refuse it, or null.
constexpr const char* checkExpression = R"((function () {
    "use strict";
    const mostValues = 100000;
    const mostText = 64 * 1024 * 1024;
    const deepest = 1000;
    const tooLarge = "The message body is too large: more than 100000 values, or more than 64 MiB of text.";
    const tooDeep = "The message body is nested too deeply: more than 1000 levels.";
    const loneSurrogate = /[\uD800-\uDFFF]/u; // with "u", a surrogate pair is one character and never matches
    const hasOwn = Object.prototype.hasOwnProperty;
    const tagOf = Object.prototype.toString;
    const isArray = Array.isArray;
    const isView = ArrayBuffer.isView;
    const testText = RegExp.prototype.test;
    return function (body) {
        let values = 0;
        let text = 0;
        const refusalOfText = (value) => {
            text += value.length;
            if (text > mostText) return tooLarge;
            if (testText.call(loneSurrogate, value)) return "The message body holds a text that is not valid Unicode (a lone UTF-16 surrogate).";
            return null;
        };
        const onPath = new Set();
        // Pairs of a value and its depth; a container's pair comes back with `leaving` as its depth
        // once everything inside it has been looked at.
        const pending = [body, 1];
        const leaving = {};
        while (pending.length > 0) {
            const depth = pending.pop();
            const value = pending.pop();
            if (depth === leaving) {
                onPath.delete(value);
                continue;
            }
            if (++values > mostValues) return tooLarge;
            if (depth > deepest) return tooDeep;
            if (typeof value === "string") {
                const refusal = refusalOfText(value);
                if (refusal !== null) return refusal;
                continue;
            }
            if (value === null || typeof value !== "object") continue;
            const tag = tagOf.call(value);
            if (isView(value) || tag === "[object ArrayBuffer]" || tag === "[object SharedArrayBuffer]")
                return "The message body holds binary data (a typed array, a buffer or a data view), which messages do not take: send it as a text or an array.";
            if (onPath.has(value)) return "The message body refers to itself.";
            onPath.add(value);
            pending.push(value, leaving);
            if (isArray(value)) {
                if (value.length > mostValues) return tooLarge;
                for (let index = value.length - 1; index >= 0; --index) pending.push(value[index], depth + 1);
                continue;
            }
            let members = 0;
            for (const key in value) {
                if (!hasOwn.call(value, key)) continue;
                if (++members > mostValues) return tooLarge;
                const refusal = refusalOfText(key);
                if (refusal !== null) return refusal;
                pending.push(value[key], depth + 1);
            }
        }
        return null;
    };
})())";

// In this process it runs in the context that holds the body, the web view's own, where no page script
// runs. It is kept on that context's global object, so that it is compiled once per context and goes
// away with it.
constexpr const char* checkName = "__tavelmoorBodyRefusal";

const std::string& definitionInContext() {
    static const std::string definition = std::string("globalThis.") + checkName + " ?" "?= " + checkExpression;
    return definition;
}

GObjectRef<JSCValue> checkFunction(JSCContext* context) {
    auto check = GObjectRef<JSCValue>::adopt(jsc_context_get_value(context, checkName));
    if (check && jsc_value_is_function(check.get())) {
        return check;
    }
    check = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context, definitionInContext().c_str(), -1));
    if (!check || !jsc_value_is_function(check.get())) {
        // A failed evaluation leaves an exception pending in the context. It is cleared here so
        // that later evaluations and calls in the same context do not see it.
        jsc_context_clear_exception(context);
        return {};
    }
    return check;
}

} // namespace

// Only the expression, without the assignment to a global. Evaluated in the page, its value is the
// function itself, and nothing is left on the page's global object.
const std::string& bodyCheckScript() {
    static const std::string script = checkExpression;
    return script;
}

std::optional<std::string> bodyRefusal(JSCValue* body) {
    JSCContext* context = jsc_value_get_context(body);
    const GObjectRef<JSCValue> check = checkFunction(context);
    if (!check) {
        return std::nullopt;
    }
    // The body is the one argument, and G_TYPE_NONE ends the list of arguments.
    const auto result =
        GObjectRef<JSCValue>::adopt(jsc_value_function_call(check.get(), JSC_TYPE_VALUE, body, G_TYPE_NONE));
    // A throw inside the check is cleared and gives no refusal. For example, a getter that throws
    // when the walk reads value[key].
    if (jsc_context_get_exception(context) != nullptr) {
        jsc_context_clear_exception(context);
        return std::nullopt;
    }
    // The check returns null for a body it takes. Only a string is a refusal.
    if (!result || !jsc_value_is_string(result.get())) {
        return std::nullopt;
    }
    // GCharPtr frees the C string once it has been copied into the returned std::string.
    const GCharPtr text{jsc_value_to_string(result.get())};
    return std::string(text.get());
}

} // namespace tavelmoor

#pragma once

// Answers requests of a page through the one entry that the window uses, and runs the main loop until
// the answer is there.

#include "scheme/AppSchemeHandler.h"
#include "LoopUntil.h"
#include "scheme/SchemeEntry.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavelmoor::testing {

// Who asks: by default the app's own page, naming its origin, with a body that the page guard vouched for.
struct Asker {
    bool fromAppPage = true;
    std::optional<std::string> origin = std::string(pageOrigin);
    bool bodyVouched = true;
};

// A request on its way, and its answers as they come (one, unless something is wrong).
struct Answering {
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    std::shared_ptr<std::vector<SchemeAnswer>> answers = std::make_shared<std::vector<SchemeAnswer>>();
    bool answeredWithinCall = false;

    bool answered() const { return !answers->empty(); }
    // Null until it is there.
    const SchemeAnswer* answer() const { return answers->empty() ? nullptr : &answers->front(); }
};

inline Answering startAnswer(SchemeRequest request, const Asker& asker = {}) {
    Answering answering;
    answerPageRequest(PageRequest{std::move(request), asker.fromAppPage, asker.origin, asker.bodyVouched},
                      answering.cancellation,
                      [answers = answering.answers](SchemeAnswer answer) { answers->push_back(std::move(answer)); });
    answering.answeredWithinCall = answering.answered();
    return answering;
}


// The answer to `request`, the main loop run until it is there; status 0 and a failed test when it
// never comes.
inline SchemeAnswer answerOf(SchemeRequest request, const Asker& asker = {}) {
    const std::string url = request.url;
    const Answering answering = startAnswer(std::move(request), asker);
    if (!loopUntil([&] { return answering.answered(); })) {
        ADD_FAILURE() << "no answer to " << url;
        return SchemeAnswer{url, SchemeAnswer::StatusForm{0, {}}, std::nullopt};
    }
    EXPECT_EQ(answering.answers->size(), 1u) << url;
    return std::move(answering.answers->front());
}

} // namespace tavelmoor::testing

#pragma once

// Which connections and which memory budget an http read takes. The program's own reads have the full
// share; reads that no page of the program asked for in its own name have a few connections and a
// budget of their own, so that however many of them wait or hold, they wait in a queue of their own and
// never take what the program's reads need.

namespace tavelmoor {

enum class HttpReadShare {
    full,
    lesser,
};

} // namespace tavelmoor

#pragma once

// Which connections an http read takes. The program's own reads have the full share; reads that no page
// of the program asked for in its own name have a few connections of their own, so that however many
// of them wait, they wait in a queue of their own and never in front of the program's reads.

namespace tavelmoor {

enum class HttpReadShare {
    full,
    lesser,
};

} // namespace tavelmoor

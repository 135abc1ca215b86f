#pragma once

// "GetPref": the string preference under "key", or null.

#include "bridge/PreferenceHandler.h"

namespace tavelmoor {

class GetPrefHandler final : public PreferenceHandler {
protected:
    StoreWork prepare(const MessageValue& body) override;
};

} // namespace tavelmoor

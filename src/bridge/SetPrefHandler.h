#pragma once

// "SetPref": stores the string "value" under "key", or removes the key when "value" is null.

#include "bridge/PreferenceHandler.h"

namespace tavelmoor {

class SetPrefHandler final : public PreferenceHandler {
protected:
    StoreWork prepare(const MessageValue& body) override;
};

} // namespace tavelmoor
